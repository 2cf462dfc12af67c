// Running the real binaries in tests: arguments, folder, environment, redirected
// output, and a time limit so that a hang fails the test instead of the run.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::string workingDirectory;            // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;
  enum class Output { File, Closed } output = Output::File;  // standard output
  std::string stdinData;  // written to standard input, then closed
  int timeoutMs = 60000;
};

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal or the time limit
  bool timedOut = false;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A fresh folder that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  void Write(const std::string& name, const void* data, std::size_t size) const;

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);

// A status line as the tool writes it: SOH, prefix, text, CR LF, and EOT below 101.
std::string StatusLine(const std::string& prefix, const std::string& text);
inline std::string Err(const std::string& text) { return StatusLine("ERR:", text); }
inline std::string Inf(const std::string& text) { return StatusLine("INF:", text); }
inline std::string Evt(const std::string& text) { return StatusLine("EVT:", text); }

// Shows control bytes so that a failing comparison can be read.
std::string Visible(const std::string& bytes);

// The scan threads finish in any order, so their 111 lines do too: `out` with each run of
// consecutive 111 lines sorted (into port order for ports of one digit), every other line
// kept where it is.
std::string SortedScanLines(const std::string& out);

}  // namespace testing_support
