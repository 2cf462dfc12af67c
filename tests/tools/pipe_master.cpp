// A master program for pipe-mode tests, on every platform. It takes no arguments (the
// tool gives none); its files are in the folder PIPE_MASTER_DIR names, or else in the
// folder of its own executable (wherever the tool's current directory is). It follows
// pipe-script.txt, one step a line:
//   send TEXT   one write of TEXT (escapes: \t tab, \r CR, \n LF, \s blank, \\ backslash);
//               when the tool has ended, the rest of its output is read and the script ends
//   await       read status lines up to the next EOT (or the end of the pipe)
//   drain       read until the end of the pipe
//   close       close standard output (the tool's command pipe)
//   handles     write how its standard handles look to pipe-handles.txt,
//               e.g. "stdin=pipe stdout=pipe stderr=none"
//   sleep MS    pause
//   hold NAME   make NAME in its folder a file that exists but cannot be read (POSIX: a
//               FIFO; Windows: a file it keeps open without sharing until it ends)
//   exit        end at once
// Everything read is appended to pipe-received.bin as it arrives; "<EOF>" is appended
// when the pipe ends. pipe-done is made last, when the master program ends. A watchdog
// ends it after a minute, whatever happens.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

// What kind of thing a standard handle is: none, pipe, file, char or unknown.
const char* HandleKind(platform::Handle h);
// Makes `path` a file that exists but cannot be read; false when that fails.
bool HoldFile(const std::string& path);

namespace {

std::FILE* received = nullptr;

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 's':
        out += ' ';
        break;
      default:
        out += s[i];
        break;
    }
  }
  return out;
}

// Reads until `stop` (or the end); false at the end of the pipe.
bool ReadUntil(int stop) {
  const platform::Handle in = platform::StdInput();
  char c;
  for (;;) {
    std::size_t got = 0;
    if (!platform::ReadFile(in, &c, 1, got) || got == 0) {
      std::fputs("<EOF>", received);
      std::fflush(received);
      return false;
    }
    std::fputc(c, received);
    std::fflush(received);
    if (static_cast<unsigned char>(c) == stop) return true;
  }
}

}  // namespace

int main() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    std::_Exit(3);
  }).detach();

  const char* dir = std::getenv("PIPE_MASTER_DIR");
  std::string folder;
  if (dir != nullptr && *dir != '\0') {
    folder = std::string(dir) + "/";
  } else {
    folder = platform::ExecutablePath();
    while (!folder.empty() && folder.back() != '/' && !platform::IsPathDelimiter(folder.back())) {
      folder.pop_back();
    }
  }
  received = std::fopen((folder + "pipe-received.bin").c_str(), "ab");
  if (received == nullptr) return 2;
  std::ifstream script(folder + "pipe-script.txt", std::ios::binary);
  std::string line;
  platform::Handle out = platform::StdOutput();
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string verb = line.substr(0, line.find(' '));
    const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    if (verb == "send") {
      const std::string bytes = Unescape(rest);
      // The tool has ended: what it wrote before is read to the end, whenever the write
      // came, so the account does not depend on that race.
      if (!platform::WriteFile(out, bytes.data(), bytes.size())) {
        ReadUntil(-1);
        break;
      }
    } else if (verb == "await") {
      if (!ReadUntil(0x04)) break;
    } else if (verb == "drain") {
      ReadUntil(-1);
    } else if (verb == "close") {
      platform::CloseHandle(out);
      out = platform::kInvalidHandle;
    } else if (verb == "handles") {
      std::ofstream(folder + "pipe-handles.txt", std::ios::binary)
          << "stdin=" << HandleKind(platform::StdInput())
          << " stdout=" << HandleKind(platform::StdOutput())
          << " stderr=" << HandleKind(platform::StdError()) << "\n";
    } else if (verb == "hold") {
      if (!HoldFile(folder + rest)) return 4;
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (verb == "exit") {
      break;
    }
  }
  std::fclose(received);
  std::fclose(std::fopen((folder + "pipe-done").c_str(), "w"));
  return 0;
}
