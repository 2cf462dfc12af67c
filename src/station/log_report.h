// `qvstation report`: what a line's logs say, read back. Every record is one attempt at
// one module; an attempt numbered above 1 continues the port's last record, so a
// module counts once, with the outcome of its last attempt.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace station {

// The fields of a record that a report reads; a field the record lacks stays empty.
struct LoggedAttempt {
  std::string time;  // "2026-12-21T08:30:05.123Z"
  std::string port;
  std::string lot;
  int status = -1;  // -1 for null (an interrupted module)
  std::string text;
  int attempt = 1;
};

// One line of a log; nullopt for a line that is not a record (not a JSON object, no
// port, a field of the wrong type).
std::optional<LoggedAttempt> ParseRecord(const std::string& line);

struct Tally {
  int modules = 0;
  int stored = 0;
  int failed = 0;                      // every module that did not end stored, interrupted ones too
  int retried = 0;                     // modules that took more than one attempt
  std::map<std::string, int> reasons;  // the last failed attempt's text, per module
  double Yield() const { return modules ? 100.0 * stored / modules : 0.0; }
};

struct LogReport {
  int files = 0;
  int records = 0;
  int badLines = 0;
  Tally total;
  std::map<std::string, Tally> byPort, byLot, byHour;  // hour: "2026-12-21T08"
  std::string first, last;                             // the earliest and latest times
  // Modules per hour over the span of the records; 0 when they span no time.
  double ModulesPerHour() const;
};

// Gathers records into a report; call Add for every line of every log, in order.
class LogReader {
 public:
  void StartFile() { ++report_.files; }
  void Add(const std::string& line);
  LogReport Finish();

 private:
  void Count(const LoggedAttempt& last, int attempts);
  LogReport report_;
  // Per port: its last attempt not yet counted, and how many attempts that module took.
  std::map<std::string, std::pair<LoggedAttempt, int>> open_;
};

// For a terminal: the totals, then per port, per lot and per hour, then the sockets
// that fail most with their reasons.
std::string ReportTable(const LogReport& report);
// For a spreadsheet: one row per total, port, lot and hour.
std::string ReportCsv(const LogReport& report);

}  // namespace station
