/*
 * Turns the words after "report" into one printed report over the named logs. Words are all
 * checked before a log is opened, so a bad option costs no reading. One reader takes the lines of
 * every log that opens, and its single result is printed as a table or CSV. Exit status is 2 for
 * bad usage, 1 for a failed open or flush, else 0.
 */
#include "report_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "station/log_report.h"

namespace {

constexpr char kReportUsage[] =
    "usage: qvstation report [--csv] LOG...\n"
    "  the totals and the yield per port, per lot and per hour of the logs' records,\n"
    "  and the sockets that fail most with their reasons; --csv: one table for a\n"
    "  spreadsheet. Lines that are not records are counted and skipped.\n";

}  // namespace

int RunReport(const std::vector<std::string>& words) {
  bool csv = false;
  std::vector<std::string> logs;
  for (const std::string& w : words) {
    if (w == "--csv") {
      csv = true;
    } else if (w == "--help" || w == "-h") {
      std::fputs(kReportUsage, stdout);
      return 0;
    } else if (w.size() > 1 && w[0] == '-') {
      std::fprintf(stderr, "qvstation: report: unknown option %s\n%s", w.c_str(), kReportUsage);
      return 2;
    } else {
      // A lone "-" also lands here and is opened as a file of that name, not as standard input.
      logs.push_back(w);
    }
  }
  if (logs.empty()) {
    std::fprintf(stderr, "qvstation: report: no log named\n%s", kReportUsage);
    return 2;
  }
  station::LogReader reader;
  int status = 0;
  for (const std::string& path : logs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qvstation: report: cannot read %s: %s\n", path.c_str(),
                   std::strerror(errno));
      // The remaining logs are still read and reported; the status only remembers the failure.
      status = 1;
      continue;
    }
    reader.StartFile();
    std::string line;
    while (std::getline(in, line)) reader.Add(line);
  }
  const station::LogReport report = reader.Finish();
  const std::string text = csv ? station::ReportCsv(report) : station::ReportTable(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here lets a buffered write that fails, say on a full disk, still change the exit
  // status.
  return std::fflush(stdout) == 0 ? status : 1;
}
