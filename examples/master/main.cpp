// An example master program for the tool's pipe mode, a starting point for a production
// line. The tool starts it with no arguments, its standard output feeding the tool's
// commands and its standard input carrying the tool's status lines back:
//
//   downloader /Pipe master
//
// It sends one job per object file named in its job list and reads each job's status
// lines up to the EOT byte that ends the job, then writes a summary to its report file.
//
// Environment (all optional; relative names are taken in the current directory, which
// both programs share: on Windows the tool's folder, elsewhere the directory the tool
// was started in):
//   MASTER_JOBS      the job list: one object file name a line; blank lines and lines
//                    starting with # are skipped (default: jobs.txt)
//   MASTER_SWITCHES  the switches sent before each name (default: /NoPrompts)
//   MASTER_REPORT    where the summary goes (default: report.txt)
//
// The tool splits a command at blanks and tabs, so a file name cannot hold either.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr char kSoh = 0x01;
constexpr char kEot = 0x04;

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> ReadJobs(const std::string& path) {
  std::vector<std::string> jobs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line[0] != '#') jobs.push_back(line);
  }
  return jobs;
}

// One status line: its kind ("ERR", "INF", "EVT") and its text.
struct StatusLine {
  std::string kind;
  std::string text;
};

// Reads one job's status lines, up to and including its EOT. False when the tool ended
// first (it does so after a command-line fault, reported in the last line read).
bool ReadJob(std::vector<StatusLine>& lines) {
  std::string bytes;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != kEot) bytes += static_cast<char>(c);
  std::size_t at = bytes.find(kSoh);
  while (at != std::string::npos) {
    const std::size_t next = bytes.find(kSoh, at + 1);
    std::string line = bytes.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    StatusLine status;
    if (line.size() >= 4 && line[3] == ':') {
      status.kind = line.substr(0, 3);
      status.text = line.substr(4);
    } else {
      status.text = line;
    }
    lines.push_back(status);
    at = next;
  }
  return c == kEot;
}

// Keeps a text on one line of the report.
std::string OneLine(std::string text) {
  for (std::size_t i = 0; (i = text.find("\r\n", i)) != std::string::npos;)
    text.replace(i, 2, " / ");
  return text;
}

}  // namespace

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A tool that ended after a fault must not take the master program down with it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> jobs = ReadJobs(Setting("MASTER_JOBS", "jobs.txt"));
  const std::string switches = Setting("MASTER_SWITCHES", "/NoPrompts");
  std::ofstream report(Setting("MASTER_REPORT", "report.txt"), std::ios::binary);

  int succeeded = 0;
  int failed = 0;
  bool toolEnded = false;
  for (const std::string& file : jobs) {
    // One command is one write: the tool takes whatever one read delivers as a command.
    const std::string command = switches + " " + file;
    std::fwrite(command.data(), 1, command.size(), stdout);
    std::fflush(stdout);

    std::vector<StatusLine> lines;
    toolEnded = !ReadJob(lines);
    const StatusLine final = lines.empty() ? StatusLine{"", "(no status line)"} : lines.back();
    const bool ok = final.text.rfind("044-", 0) == 0;
    ok ? ++succeeded : ++failed;
    report << (ok ? "OK    " : "FAIL  ") << file << "  " << final.kind << " " << OneLine(final.text)
           << "\n";
    for (const StatusLine& line : lines)
      if (line.text.rfind("104-", 0) == 0) report << "        " << line.text << "\n";
    if (toolEnded) {
      report << "The tool ended; the remaining jobs were not sent.\n";
      break;
    }
  }
  report << jobs.size() << " job(s): " << succeeded << " succeeded, " << failed << " failed\n";
  // Closing the command pipe ends the tool.
  std::fclose(stdout);
  return failed == 0 && !toolEnded ? 0 : 1;
}
