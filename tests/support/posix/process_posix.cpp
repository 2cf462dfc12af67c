/*
 * Runs programs as child processes whose standard streams are files in a temporary folder, so a
 * child with much output never blocks on a full pipe. RunProgram starts one and waits for it;
 * StartedProgram leaves it running, so that a test can signal it and read its output so far before
 * Wait or destruction ends it. Both go through StartChild, which makes the child leader of its own
 * process group; the kills by negative pid depend on that.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

extern char** environ;

namespace testing_support {
namespace {

std::vector<std::string> BuildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // No display unless the test names one: a run that could show a window would wait
  // for a person.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  for (const auto& name : options.unsetEnv) env.erase(name);
  // Applied last, so a name both unset and set ends up set, and a test can give DISPLAY back.
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : env) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

namespace {

// Starts the program with its standard streams on the given files.
pid_t StartChild(const std::vector<std::string>& argv, const RunOptions& options,
                 const std::string& inPath, const std::string& outPath,
                 const std::string& errPath) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own: no controlling terminal, so the tool asks nothing on the
    // terminal of a developer who runs the tests from one.
    setsid();
    // The file must be complete before the fork; the child sees end of file after its last byte.
    const int in = open(inPath.c_str(), O_RDONLY);
    dup2(in, 0);
    // Standard error first: once descriptor 1 is closed, the next open would take it.
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (options.output == RunOptions::Output::File) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    } else {
      close(1);
    }
    // Drops the originals of the duplicated descriptors and whatever else was inherited from the
    // test process.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    std::vector<std::string> envStrings = BuildEnvironment(options);
    // These pointers refer into envStrings, which must not change from here until execve.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);
    // There is no PATH search: argv[0] must be a path, and a relative one is resolved after the
    // chdir above.
    execve(argp[0], argp.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the test process. A program
    // that could not be started shows as exit code 127, a bad working folder as 126.
    _exit(127);
  }
  return pid;
}

// Waits for the child's end within `timeoutMs`; kills its group after that.
RunResult WaitChild(pid_t pid, int timeoutMs, const std::string& outPath,
                    const std::string& errPath) {
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative pid reaches the whole group, so processes the child started end too unless
      // they left the group.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    struct timespec ts {
      0, 2000000
    };
    nanosleep(&ts, nullptr);
  }
  // After a signal or the time limit, exitCode keeps its -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // With standard output closed this file was never created, and ReadAll returns an empty string.
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  // Must outlive WaitChild, which reads the output files from this folder.
  TempDir scratch;
  const std::string outPath = scratch.File("stdout");
  const std::string errPath = scratch.File("stderr");
  const std::string inPath = scratch.File("stdin");
  scratch.Write("stdin", options.stdinData);
  const pid_t pid = StartChild(argv, options, inPath, outPath, errPath);
  return WaitChild(pid, options.timeoutMs, outPath, errPath);
}

StartedProgram::StartedProgram(const std::vector<std::string>& argv, const RunOptions& options)
    : scratch_(std::make_unique<TempDir>()) {
  outPath_ = scratch_->File("stdout");
  errPath_ = scratch_->File("stderr");
  scratch_->Write("stdin", options.stdinData);
  pid_ = StartChild(argv, options, scratch_->File("stdin"), outPath_, errPath_);
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void StartedProgram::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

std::string StartedProgram::Out() const { return ReadAll(outPath_); }

RunResult StartedProgram::Wait(int timeoutMs) {
  const RunResult r = WaitChild(pid_, timeoutMs, outPath_, errPath_);
  // The child has been reaped and its pid may be reused, so Signal and the destructor must not
  // touch it any more.
  pid_ = -1;
  return r;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dltest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern becomes the path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  Write(name, bytes.data(), bytes.size());
}

void TempDir::Write(const std::string& name, const void* data, std::size_t size) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testing_support
