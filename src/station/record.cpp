#include "station/record.h"

#include <cctype>
#include <cstdio>

#include "platform/station_os.h"

namespace station {
namespace {

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& year, unsigned& month, unsigned& day) {
  // Counts from 1 March of year 0, so a leap day is the last day of its counted year. Day 0
  // becomes 719468: era 4, year 369 in it, day 306, which comes out as 1 January 1970.
  z += 719468;
  // Division cuts toward zero; the offset makes it round down for a negative z, so doe stays
  // within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (month <= 2));
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const long long ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  long long days = ms / 86400000;
  long long rest = ms % 86400000;
  // One millisecond before 1970 gives rest -1, which becomes 86399999 of day -1:
  // 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  int year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month, day,
                rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else if (b >= 0x80) {
      // Latin-1 to UTF-8: two bytes.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int StatusCode(const std::string& text) {
  if (text.size() < 4 || text[3] != '-') return -1;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

std::string JsonLine(const ModuleRecord& r) {
  std::string line = "{\"schema\":" + std::to_string(kRecordSchema);
  line += ",\"time\":" + JsonString(r.time);
  line += ",\"host\":" + JsonString(r.host);
  line += ",\"port\":" + JsonString(r.port);
  line += ",\"model\":" + JsonString(r.model);
  line += ",\"version\":" + JsonString(r.version);
  line += ",\"product\":" + JsonString(r.product);
  line += ",\"firmware\":" + JsonString(r.firmware);
  line += ",\"checksum\":" + std::to_string(r.checksum);
  line += ",\"slots\":" + std::to_string(r.slots);
  line += ",\"packets\":" + std::to_string(r.packets);
  line += ",\"status\":" + (r.status < 0 ? std::string("null") : std::to_string(r.status));
  line += ",\"text\":" + JsonString(r.text);
  line += ",\"duration_ms\":" + std::to_string(r.durationMs);
  line += ",\"attempt\":" + std::to_string(r.attempt);
  line += ",\"device\":" + JsonString(r.device);
  line += ",\"image\":" + JsonString(r.imageFile);
  line += ",\"sha256\":" + JsonString(r.sha256);
  line += ",\"station\":" + JsonString(r.stationVersion);
  line += ",\"lot\":" + (r.lot.empty() ? std::string("null") : JsonString(r.lot));
  return line + "}\n";
}

LogFile::~LogFile() {
  std::string reason;
  Close(reason);
}

bool LogFile::Open(const std::string& path, std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return true;
  open_ = platform::OpenAppendFile(path, handle_, reason);
  return open_;
}

bool LogFile::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

int LogFile::Failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

bool LogFile::Close(std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return true;
  open_ = false;
  return platform::CloseAppendFile(handle_, reason);
}

bool LogFile::Append(const ModuleRecord& record, std::string& reason) {
  const std::string line = JsonLine(record);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return true;
  if (platform::AppendWhole(handle_, line.data(), line.size(), reason)) return true;
  ++failures_;
  return false;
}

}  // namespace station
