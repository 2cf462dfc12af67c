#include "base/base.h"

#include <climits>

#include "base/clock.h"
#include "platform/platform.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, bool hex) {
  if (IsDigit(c)) return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The standard decimal conversion: leading blanks, one "+", "-" or "$" (hexadecimal),
// digits. `position` is 0 when every character was used, else the 1-based position of
// the character that stopped it (one past the end when no digit followed). Values
// beyond the signed 32-bit range saturate.
std::int32_t Convert(const std::string& s, std::size_t& position) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  bool hex = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  } else if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  const std::size_t firstDigit = i;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i], hex);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + d;
    if (value > limit) value = limit;
  }
  if (i == s.size() && i > firstDigit) {
    position = 0;
    return static_cast<std::int32_t>(negative ? -value : value);
  }
  position = i == s.size() ? s.size() + 1 : i + 1;
  return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

std::int32_t LeadingNumber(const std::string& text) {
  std::string copy = text;
  std::size_t position = 0;
  std::int32_t value = Convert(copy, position);
  // While nothing but zeros has been read, drop the character that stopped the
  // conversion and start again from the front.
  while (value == 0 && position != 0 && position < copy.size()) {
    copy.erase(position - 1, 1);
    value = Convert(copy, position);
  }
  return value;
}

void Delay(std::int32_t ms) {
  // A blocking wait on a precise deadline, not a spin: measured against qvsim's records,
  // a spin stretched the reset pulse's 2 ms and 52 ms by several milliseconds as soon as
  // the waiting threads outnumbered the free cores, and kept a core busy per port; the
  // blocking wait held both within a millisecond almost always and costs no processor.
  if (ms > 0) platform::PreciseSleep(static_cast<std::uint32_t>(ms));
}

namespace {

class TickClock : public Clock {
 public:
  std::uint32_t Now() override { return platform::TickCount(); }
  void Wait(std::int32_t ms) override { Delay(ms); }
  // A blocking wait that the request wakes, so an idle port costs no processor time.
  bool Pause(std::int32_t ms, StopRequest& stop) override { return !stop.AwaitFor(ms); }
};

}  // namespace

Clock& SystemClock() {
  static TickClock clock;
  return clock;
}

std::int32_t Min(std::int32_t a, std::int32_t b) { return b > a ? a : b; }

std::string LocateFile(const std::vector<std::string>& names, const std::string& nextFolder,
                       const std::function<bool(const std::string&)>& exists) {
  for (const std::string& name : names) {
    if (exists(name)) return name;
  }
  if (nextFolder.empty()) return "";
  for (const std::string& name : names) {
    const bool absolute = name.empty() || name[0] == '/' || platform::IsPathDelimiter(name[0]) ||
                          (name.size() > 1 && name[1] == ':');
    if (absolute) continue;
    std::string path = nextFolder;
    if (path.back() != '/' && !platform::IsPathDelimiter(path.back())) path += '/';
    path += name;
    if (exists(path)) return path;
  }
  return "";
}

std::string NextLookupFolder() {
  if (!platform::WorkingDirectoryFirst()) return "";
  const std::string exe = platform::ExecutablePath();
  for (std::size_t i = exe.size(); i > 0; --i) {
    if (exe[i - 1] == '/' || platform::IsPathDelimiter(exe[i - 1])) return exe.substr(0, i);
  }
  return "";
}
