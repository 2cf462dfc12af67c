/*
 * Reads the station's log lines back and turns them into totals per port, lot and hour.
 * ParseRecord checks one line with the small JSON reader FlatObject; LogReader::Add holds each
 * port's latest attempt open until a record shows that the next module has begun, and only then
 * does Count enter it in the tallies. Finish must follow the last Add, since it counts the modules
 * still open. ReportTable and ReportCsv only format the LogReport they are given.
 */
#include "station/log_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace station {
namespace {

// A flat JSON object's members: strings, numbers, true/false and null, as the station
// writes them. Nested values make the line no record.
struct JsonValue {
  // The default matters: Value returns on null without setting a kind. `text` is filled for
  // strings and `number` for numbers; for true and false only the kind is kept.
  enum class Kind { kString, kNumber, kNull, kBool } kind = Kind::kNull;
  std::string text;
  double number = 0;
};

// A parser with one cursor, i_, that moves forward only. A failed Parse leaves it where it
// stopped, so each line needs a new object.
class FlatObject {
 public:
  explicit FlatObject(const std::string& line) : s_(line) {}

  bool Parse(std::map<std::string, JsonValue>& members) {
    Space();
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return End();
    for (;;) {
      std::string name;
      Space();
      if (!String(name)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      JsonValue value;
      if (!Value(value)) return false;
      // A name that occurs twice keeps its last value.
      members[name] = value;
      Space();
      if (Take('}')) return End();
      // After a comma the loop requires another name, so a comma just before the closing brace
      // fails in String.
      if (!Take(',')) return false;
    }
  }

 private:
  // Anything but white space after the closing brace, such as a second object on the line, makes
  // the parse fail.
  bool End() {
    Space();
    return i_ == s_.size();
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Moves the cursor only on a full match, so the caller can try the next word from the same
  // place. What follows is not checked here: "nullx" fails later, when Parse finds neither a comma
  // nor a brace.
  bool Word(const char* w) {
    const std::string word(w);
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  // Four hex digits give at most 0xFFFF, so three bytes are enough. 0xE9 takes the two-byte branch
  // and becomes 0xC3 0xA9.
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Appends to `out` without clearing it, so callers pass an empty string.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up, as UTF-8 text has, from counting as negative where char
      // is signed and being refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // Makes sure all four digits are there, so the loop below can index without a check of
          // its own.
          if (i_ + 4 > s_.size()) return false;
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
              code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              code |= static_cast<unsigned>(h - 'A' + 10);
            else
              return false;
          }
          Utf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    // The line ended before the closing quote, as a record cut short does.
    return false;
  }
  bool Value(JsonValue& v) {
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') {
      v.kind = JsonValue::Kind::kString;
      return String(v.text);
    }
    if (Word("null")) return true;
    if (Word("true") || Word("false")) {
      v.kind = JsonValue::Kind::kBool;
      return true;
    }
    // Gathers whatever could belong to a number and leaves the judging to strtod: "1-2" is
    // gathered whole, but strtod stops at the '-' and the value is refused.
    const std::size_t start = i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
      ++i_;
    // An opening brace or bracket ends up here, which is how nested values are turned away.
    if (i_ == start) return false;
    const std::string text = s_.substr(start, i_ - start);
    char* end = nullptr;
    v.number = std::strtod(text.c_str(), &end);
    v.kind = JsonValue::Kind::kNumber;
    return end && *end == '\0';
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

// Expects a value already in percent, not a fraction: 97.5 gives "97.5%".
std::string Percent(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", value);
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // A quote inside a quoted field is doubled: a"b becomes "a""b".
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// On equal counts the reason met first stays, as only a greater count replaces it. Without
// failures the result is empty.
std::string TopReason(const Tally& t) {
  std::string best;
  int most = 0;
  for (const auto& [reason, n] : t.reasons) {
    if (n > most) {
      best = reason;
      most = n;
    }
  }
  return best;
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS", or -1.
long long Seconds(const std::string& time) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return -1;
  // Days from civil (proleptic Gregorian).
  y -= mo <= 2;
  // The year is counted from March, so a leap day falls at its end, and eras are blocks of 400
  // years or 146097 days. For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388
  // + 135080 - 719468 gives day 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace

// Checks only the members the report uses and ignores others, so a record may carry more. One
// wrong kind among those used refuses the whole line.
std::optional<LoggedAttempt> ParseRecord(const std::string& line) {
  std::map<std::string, JsonValue> m;
  if (!FlatObject(line).Parse(m)) return std::nullopt;
  using Kind = JsonValue::Kind;
  // Tells whether the member is acceptable, not whether it was there: an optional one that is
  // absent or null gives true and leaves `out` as it was.
  const auto text = [&](const char* name, std::string& out, bool required) {
    const auto it = m.find(name);
    if (it == m.end() || it->second.kind == Kind::kNull) return !required;
    if (it->second.kind != Kind::kString) return false;
    out = it->second.text;
    return true;
  };
  LoggedAttempt a;
  // The port is required because LogReader groups attempts by it.
  if (!text("port", a.port, true) || a.port.empty() || !text("time", a.time, false) ||
      !text("lot", a.lot, false) || !text("text", a.text, false)) {
    return std::nullopt;
  }
  if (const auto it = m.find("status"); it != m.end() && it->second.kind != Kind::kNull) {
    if (it->second.kind != Kind::kNumber) return std::nullopt;
    a.status = static_cast<int>(it->second.number);
  }
  if (const auto it = m.find("attempt"); it != m.end() && it->second.kind != Kind::kNull) {
    // Tested before the conversion drops the fraction, so 0.5 is refused rather than becoming
    // attempt 0.
    if (it->second.kind != Kind::kNumber || it->second.number < 1) return std::nullopt;
    a.attempt = static_cast<int>(it->second.number);
  }
  return a;
}

// A module is counted only when its last attempt is known. If COM3 logs attempt 1 failed, attempt
// 2 stored and then a new attempt 1, the second record replaces the first, and the third makes
// Count enter one module, stored and retried.
void LogReader::Add(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;  // a blank line is no record
  const auto attempt = ParseRecord(line);
  if (!attempt) {
    ++report_.badLines;
    return;
  }
  ++report_.records;
  if (!attempt->time.empty()) {
    // The times are compared as text, which follows time order because the format has fixed widths
    // and runs from year to second.
    if (report_.first.empty() || attempt->time < report_.first) report_.first = attempt->time;
    if (attempt->time > report_.last) report_.last = attempt->time;
  }
  const auto it = open_.find(attempt->port);
  if (it != open_.end()) {
    if (attempt->attempt > 1) {
      // The same module again: the new attempt's outcome replaces the last one's.
      it->second = {*attempt, it->second.second + 1};
      return;
    }
    // The port's earlier module must be counted before the assignment below overwrites it.
    Count(it->second.first, it->second.second);
  }
  // Also reached by a record with attempt above 1 when the port has nothing open, as in a log that
  // starts midway; its attempts are then counted from 1.
  open_[attempt->port] = {*attempt, 1};
}

void LogReader::Count(const LoggedAttempt& last, int attempts) {
  // Status 44 alone counts as stored; every other value makes the module a failed one.
  const bool stored = last.status == 44;
  // The first 13 characters are YYYY-MM-DDTHH, so the key names the day as well as the hour.
  const std::string hour = last.time.size() >= 13 ? last.time.substr(0, 13) : "unknown";
  // Each module enters the total and one row of each grouping, so the rows of each grouping add up
  // to the total.
  for (Tally* t : {&report_.total, &report_.byPort[last.port],
                   &report_.byLot[last.lot.empty() ? "(none)" : last.lot], &report_.byHour[hour]}) {
    ++t->modules;
    (stored ? t->stored : t->failed) += 1;
    // Counts modules that needed more than one attempt, not the extra attempts.
    if (attempts > 1) ++t->retried;
    if (!stored) ++t->reasons[last.text.empty() ? "(no text)" : last.text];
  }
}

// The last module on each port has no later record to close it, so it is counted here. Clearing
// open_ keeps a second call from counting it again.
LogReport LogReader::Finish() {
  for (const auto& [port, open] : open_) Count(open.first, open.second);
  open_.clear();
  return report_;
}

double LogReport::ModulesPerHour() const {
  const long long from = Seconds(first), to = Seconds(last);
  // 0 stands for no rate: a time is missing or unreadable, or all records share one second.
  // Otherwise 30 modules over 1800 seconds give 60 an hour, pauses included.
  if (from < 0 || to <= from) return 0;
  return total.modules * 3600.0 / static_cast<double>(to - from);
}

std::string ReportTable(const LogReport& r) {
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line, "%d log%s, %d records, %d bad line%s skipped\n", r.files,
                r.files == 1 ? "" : "s", r.records, r.badLines, r.badLines == 1 ? "" : "s");
  out += line;
  if (!r.first.empty()) out += "from " + r.first + " to " + r.last + "\n";
  const double rate = r.ModulesPerHour();
  std::snprintf(
      line, sizeof line,
      "modules %d  stored %d  failed %d  retried %d  yield %s  modules/hour %s\n", r.total.modules,
      r.total.stored, r.total.failed, r.total.retried, Percent(r.total.Yield()).c_str(),
      rate > 0 ? std::to_string(static_cast<long long>(std::lround(rate))).c_str() : "n/a");
  out += line;
  const auto section = [&](const char* title, const std::map<std::string, Tally>& rows) {
    // Starts from the title's width so that the heading lines up even when every key is shorter.
    std::size_t width = std::string(title).size();
    for (const auto& [key, t] : rows) width = std::max(width, key.size());
    std::snprintf(line, sizeof line, "\n%-*s  modules  stored  failed  retried   yield\n",
                  static_cast<int>(width), title);
    out += line;
    for (const auto& [key, t] : rows) {
      std::snprintf(line, sizeof line, "%-*s  %7d  %6d  %6d  %7d  %6s\n", static_cast<int>(width),
                    key.c_str(), t.modules, t.stored, t.failed, t.retried,
                    Percent(t.Yield()).c_str());
      out += line;
    }
  };
  section("port", r.byPort);
  section("lot", r.byLot);
  section("hour", r.byHour);
  // The sockets that fail most: a fixture's bad contact shows as one port's failures.
  std::vector<std::pair<std::string, const Tally*>> failing;
  // The pointers refer to tallies inside r.byPort, which outlives this list.
  for (const auto& [port, t] : r.byPort) {
    if (t.failed > 0) failing.emplace_back(port, &t);
  }
  // Stable, so ports with equal failures keep the map's text order, in which COM10 comes before
  // COM2.
  std::stable_sort(failing.begin(), failing.end(), [](const auto& a, const auto& b) {
    return a.second->failed > b.second->failed;
  });
  out += failing.empty() ? "\nno socket failed\n" : "\nsockets that fail most\n";
  for (const auto& [port, t] : failing) {
    std::snprintf(line, sizeof line, "  %s  %d failed of %d:\n", port.c_str(), t->failed,
                  t->modules);
    out += line;
    std::vector<std::pair<int, std::string>> reasons;
    // Counts are stored negated so that a plain ascending sort puts the most frequent reason first
    // and equal counts in alphabetical order; the sign is turned back for printing.
    for (const auto& [reason, n] : t->reasons) reasons.emplace_back(-n, reason);
    std::sort(reasons.begin(), reasons.end());
    for (const auto& [n, reason] : reasons)
      out += "    " + std::to_string(-n) + " x " + reason + "\n";
  }
  return out;
}

std::string ReportCsv(const LogReport& r) {
  std::string out = "scope,key,modules,stored,failed,retried,yield_percent,top_failure\n";
  const auto row = [&](const char* scope, const std::string& key, const Tally& t) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ",%d,%d,%d,%d,%.1f,", t.modules, t.stored, t.failed,
                  t.retried, t.Yield());
    // Only the key and the reason can hold a comma or a quote, so only they pass through Csv.
    out += std::string(scope) + "," + Csv(key) + numbers + Csv(TopReason(t)) + "\n";
  };
  // Every scope covers the same modules, so a sum over the whole column would count each one four
  // times; filter by scope first.
  row("total", "all", r.total);
  for (const auto& [k, t] : r.byPort) row("port", k, t);
  for (const auto& [k, t] : r.byLot) row("lot", k, t);
  for (const auto& [k, t] : r.byHour) row("hour", k, t);
  return out;
}

}  // namespace station
