#include "report/report.h"

#include <climits>
#include <mutex>

#include "gui/gui.h"
#include "platform/platform.h"
#include "run/arguments.h"
#include "run/program.h"

namespace {

constexpr const char* kStatusPrefix[3] = {"ERR:", "INF:", "EVT:"};

// Whether a line carries EOT: by its code, never, or always.
enum class EndMark { kByCode, kNever, kAlways };

void WriteStatusLine(Program& program, StatusKind kind, const std::string& text, EndMark end) {
  std::string line;
  line.reserve(text.size() + 8);
  line += '\x01';
  line += kStatusPrefix[kind <= EVT ? kind : ERR];
  // The framing bytes cannot appear inside a text, or a reader would see a line end or
  // a job end where there is none.
  for (char c : text) line += (c == '\0' || c == '\x01' || c == '\x04') ? ' ' : c;
  line += "\r\n";
  if (end == EndMark::kAlways || (end == EndMark::kByCode && LeadingNumber(text) < 101)) {
    line += '\x04';
  }
  PipeWrite(program, line);
}

bool DialogSuppressed(const Program& program) {
  return (ModeFlagTable(program.SwitchBits) & mfNoPrompts) != 0 &&
         program.WriteHandle != platform::kInvalidHandle;
}

void ShowErrorDialog(Program& program, const std::string& text) {
  if (DialogSuppressed(program)) return;
  program.gui.Beep(0x30);
  program.gui.ShowErrorDialog(ErrorDialogText(text));
}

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

void ReportStatus(Program& program, StatusKind kind, const std::string& text) {
  WriteStatusLine(program, kind, text, EndMark::kByCode);
}

void ReportError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kByCode);
  ShowErrorDialog(program, text);
}

void ReportInJobError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kNever);
  ShowErrorDialog(program, text);
}

void ReportJobEndError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kAlways);
  ShowErrorDialog(program, text);
}

bool PipeWrite(Program& program, const std::string& text) {
  std::lock_guard<std::mutex> lock(program.ReportLock);
  if (program.WriteHandle == platform::kInvalidHandle) {
    platform::SetLastError(platform::kErrorBrokenPipe);
    return false;
  }
  // A failed write (reader gone, disk full) is not the job's concern.
  if (!text.empty()) platform::WriteFile(program.WriteHandle, text.data(), text.size());
  platform::SetLastError(0);
  return true;
}

std::string ErrorDialogText(const std::string& text) {
  const bool coded = text.size() >= 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
                     text[3] == '-';
  if (!coded) return text;
  return "#" + text.substr(0, 3) + "\r\n" + text.substr(4);
}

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
  const std::uint32_t t0 = platform::TickCount();
  std::uint32_t now;
  do {
    now = platform::TickCount();
  } while (ms > 0 && now - t0 < static_cast<std::uint32_t>(ms));
}

std::int32_t Min(std::int32_t a, std::int32_t b) { return b > a ? a : b; }
