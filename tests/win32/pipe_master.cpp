// A small master program for pipe-mode tests. It gets no arguments, so it reads its
// orders from the environment:
//   PIPE_MASTER_SCRIPT      commands, one per line; each line is sent as one write.
//                           \r \n \t \\ stand for CR, LF, TAB and a backslash.
//                           After each command the status lines are read up to EOT.
//   PIPE_MASTER_TRANSCRIPT  receives every byte read from the tool, in order; when
//                           the master is done, PIPE_MASTER_TRANSCRIPT.done appears.
//   PIPE_MASTER_HANDLES     (optional) receives how its standard handles look.
// After the last command it closes its output, reads what is left until the tool's
// end breaks, and ends. A watchdog ends it after a minute whatever happens.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Unescape(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char c = line[++i];
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += line[i];
    }
  }
  return out;
}

const char* Kind(HANDLE h) {
  if (h == nullptr) return "none";
  if (h == INVALID_HANDLE_VALUE) return "invalid";
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_CHAR:
      return "char";
    default:
      return "unknown";
  }
}

}  // namespace

int main() {
  std::thread([] {
    ::Sleep(60000);
    ::ExitProcess(3);
  }).detach();

  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string handlesPath = Env("PIPE_MASTER_HANDLES");
  if (!handlesPath.empty()) {
    std::ofstream(handlesPath, std::ios::binary)
        << "stdin=" << Kind(in) << " stdout=" << Kind(out)
        << " stderr=" << Kind(::GetStdHandle(STD_ERROR_HANDLE)) << "\n";
  }

  const std::string transcriptPath = Env("PIPE_MASTER_TRANSCRIPT");
  std::string transcript;
  std::ifstream script(Env("PIPE_MASTER_SCRIPT"), std::ios::binary);
  std::string line;
  char buffer[4096];
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string command = Unescape(line);
    DWORD written = 0;
    if (!::WriteFile(out, command.data(), static_cast<DWORD>(command.size()), &written, nullptr))
      break;
    bool ended = false;
    while (!ended) {
      DWORD got = 0;
      if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) {
        ended = true;
        break;
      }
      transcript.append(buffer, got);
      if (transcript.back() == '\x04') break;
    }
    if (ended) break;
  }
  ::CloseHandle(out);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    transcript.append(buffer, got);
  }
  if (!transcriptPath.empty()) {
    std::ofstream(transcriptPath, std::ios::binary) << transcript;
    std::ofstream(transcriptPath + ".done", std::ios::binary) << "done\n";
  }
  return 0;
}
