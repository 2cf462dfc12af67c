// A master program for pipe-mode tests. It takes no arguments (the tool gives none) and
// follows the script in pipe-script.txt in its current directory, one step a line:
//   send TEXT   one write of TEXT (escapes: \t tab, \r CR, \n LF, \s blank, \\ backslash)
//   await       read status lines up to the next EOT (or the end of the pipe)
//   drain       read until the end of the pipe
//   close       close standard output (the tool's command pipe)
//   sleep MS    pause
//   exit        end at once
// Everything read is appended to pipe-received.bin as it arrives; "<EOF>" is appended
// when the pipe ends. pipe-done is made last, when the master program ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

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
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) {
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
  received = std::fopen("pipe-received.bin", "ab");
  if (received == nullptr) return 2;
  std::ifstream script("pipe-script.txt");
  std::string line;
  while (std::getline(script, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    if (verb == "send") {
      const std::string bytes = Unescape(rest);
      if (::write(1, bytes.data(), bytes.size()) < 0) break;  // the tool has ended
    } else if (verb == "await") {
      if (!ReadUntil(0x04)) break;
    } else if (verb == "drain") {
      ReadUntil(-1);
    } else if (verb == "close") {
      ::close(1);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (verb == "exit") {
      break;
    }
  }
  std::fclose(received);
  std::fclose(std::fopen("pipe-done", "w"));
  return 0;
}
