// Windows form of the test helpers: programs run with CreateProcess, folders under
// the user's temporary folder.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace testing_support {
namespace {

// One argument as the C runtime's command-line splitting reads it back.
std::string Quote(const std::string& arg) {
  // An empty argument needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  // Backslashes are held back until the next character shows their meaning: before a quote they
  // are doubled and one more escapes the quote, so one backslash becomes three; before anything
  // else they stay as they are.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows these, so they are doubled to keep it from being escaped.
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string BuildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  if (char* block = ::GetEnvironmentStringsA()) {
    // The block is a run of zero-terminated strings that ends with an empty one.
    for (const char* e = block; *e != '\0'; e += std::strlen(e) + 1) {
      const std::string entry = e;
      // Searched from the second character, because Windows keeps entries such as "=C:=C:\dir"
      // whose names begin with an equals sign.
      const auto eq = entry.find('=', 1);
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    ::FreeEnvironmentStringsA(block);
  }
  // Removal comes first, so a name in both lists ends up with the value from options.env.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [name, value] : options.env) env[name] = value;
  std::string block;
  for (const auto& [name, value] : env) {
    block += name + "=" + value;
    block.push_back('\0');
  }
  // The extra zero ends the whole block.
  block.push_back('\0');
  return block;
}

HANDLE OpenForChild(const std::string& path, bool write) {
  // The last member makes the handle inheritable; without it the child could not use its standard
  // streams.
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  TempDir scratch;
  scratch.Write("stdin", options.stdinData);
  HANDLE in = OpenForChild(scratch.File("stdin"), false);
  // Without file output the child gets a null handle and no stdout file is made.
  HANDLE out = options.output == RunOptions::Output::File
                   ? OpenForChild(scratch.File("stdout"), true)
                   : nullptr;
  HANDLE err = OpenForChild(scratch.File("stderr"), true);

  std::string commandLine;
  for (const auto& arg : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += Quote(arg);
  }
  std::string environment = BuildEnvironment(options);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessA(
      argv.at(0).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
      &info);
  ::CloseHandle(in);
  if (out != nullptr) ::CloseHandle(out);
  ::CloseHandle(err);
  // Thrown after the parent's handles are closed, so they are released on this path too.
  if (!started) throw std::runtime_error("CreateProcess failed for " + argv.at(0));

  // A child that overruns is ended and then waited for, so that it is gone before its output is
  // read; the exit code keeps its default.
  if (::WaitForSingleObject(info.hProcess, static_cast<DWORD>(options.timeoutMs)) !=
      WAIT_OBJECT_0) {
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    result.timedOut = true;
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    result.exitCode = static_cast<int>(code);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // Read before `scratch` goes out of scope and deletes the folder. A file that was not made reads
  // as an empty string.
  result.out = ReadAll(scratch.File("stdout"));
  result.err = ReadAll(scratch.File("stderr"));
  return result;
}

TempDir::TempDir() {
  // The counter keeps folders apart within this process, also between threads; the process id
  // keeps them apart from those of other running tests.
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::string name =
        "dltest-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const auto candidate = base / name;
    std::error_code ec;
    // False without an error means that the folder already exists, perhaps from an earlier process
    // with the same id, so the loop tries the next number.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
    if (ec) throw std::runtime_error("cannot make a temporary folder");
  }
}

TempDir::~TempDir() {
  // Errors are dropped, since a destructor must not throw.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  Write(name, bytes.data(), bytes.size());
}

void TempDir::Write(const std::string& name, const void* data, std::size_t size) const {
  // Binary mode stops Windows from turning LF into CR LF, so the file holds exactly the bytes
  // given.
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
