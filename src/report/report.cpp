#include "report/report.h"

#include <mutex>
#include <thread>

#include "gui/gui.h"
#include "platform/platform.h"
#include "report/status_catalogue.h"
#include "state/mode_flags.h"
#include "state/program.h"

const char* StatusPrefix(StatusKind kind) {
  static constexpr const char* kStatusPrefix[3] = {"ERR:", "INF:", "EVT:"};
  return kStatusPrefix[kind <= EVT ? kind : ERR];
}

namespace {

// Standard output is the terminal the windows are drawn on: the toolkit places the
// lines. Only the main thread draws.
bool TerminalTakesLines(Program& program) {
  return std::this_thread::get_id() == program.MainThreadId &&
         program.WriteHandle != platform::kInvalidHandle &&
         program.WriteHandle == platform::StdOutput() && program.gui.TakesStatusLines();
}

std::string FramedLine(StatusKind kind, const std::string& text, bool endsJob) {
  std::string line;
  line.reserve(text.size() + 8);
  line += '\x01';
  line += StatusPrefix(kind);
  // The framing bytes cannot appear inside a text, or a reader would see a line end or
  // a job end where there is none.
  for (char c : text) line += (c == '\0' || c == '\x01' || c == '\x04') ? ' ' : c;
  line += "\r\n";
  if (endsJob) line += '\x04';
  return line;
}

void WriteStatusLine(Program& program, StatusKind kind, const std::string& text, bool endsJob) {
  if (TerminalTakesLines(program)) {
    // What a person reads on the terminal; a file or a pipe gets the framed line.
    program.gui.ShowStatusLine(StatusPrefix(kind) + text);
    return;
  }
  PipeWrite(program, FramedLine(kind, text, endsJob));
}

// Reads SwitchBits rather than ModeFlags because ParseArguments fills ModeFlags only after the
// last word, so an error raised halfway still honours a /NoPrompts already read.
bool DialogSuppressed(const Program& program) {
  return (ModeFlagTable(program.SwitchBits) & mfNoPrompts) != 0 &&
         program.WriteHandle != platform::kInvalidHandle;
}

void ShowErrorDialog(Program& program, const std::string& text) {
  if (DialogSuppressed(program)) return;
  program.gui.Beep(0x30);
  program.gui.ShowErrorDialog(ErrorDialogText(text));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace report {

namespace {

void WriteCatalogued(Program& program, Status status, const std::string& text) {
  const StatusEntry& entry = Entry(status);
  WriteStatusLine(program, entry.kind, text, entry.endsJob);
  if (entry.dialog) ShowErrorDialog(program, text);
}

}  // namespace

void Reporter::Report(Status status, std::initializer_list<std::string_view> parts) const {
  WriteCatalogued(program_, status, StatusText(status, parts));
}

void Reporter::Report(const StatusLine& line) const {
  WriteCatalogued(program_, line.status, StatusText(line));
}

void Reporter::ReportUncoded(const std::string& text, EndMark end, bool dialog) const {
  WriteStatusLine(program_, ERR, text, end == EndMark::kAlways);
  if (dialog) ShowErrorDialog(program_, text);
}

void Reporter::ArmEnding(Status status, std::initializer_list<std::string_view> parts) const {
  const std::string text = StatusText(status, parts);
  const StatusEntry& entry = Entry(status);
  if (TerminalTakesLines(program_)) {
    platform::ArmEndingNotice(program_.WriteHandle,
                              program_.gui.EndingNote(StatusPrefix(entry.kind) + text), "");
    return;
  }
  // The person reads the message where a box's text would go; a run without prompts
  // whose lines have somewhere to go has only its line.
  const std::string note =
      DialogSuppressed(program_) ? "" : program_.gui.EndingNote(text.substr(4));
  platform::ArmEndingNotice(program_.WriteHandle, FramedLine(entry.kind, text, entry.endsJob),
                            note);
}

void Reporter::DisarmEnding() const { platform::DisarmEndingNotice(); }

void ConnectPortMessages(Program& program) {
  program.PortPool.Attach(&program.comm, [&program](const std::string& text) {
    // Holds its own copy of the text, since a posted report runs after this callback has returned;
    // program is held by reference and must outlive it.
    const auto report = [&program, text] {
      Reporter(program).ReportUncoded(text, EndMark::kNever, true);
    };
    if (std::this_thread::get_id() == program.MainThreadId) {
      report();
      return;
    }
    program.Inbox.Post(report);
  });
}

}  // namespace report

bool PipeWrite(Program& program, const std::string& text) {
  std::lock_guard<std::mutex> lock(program.ReportLock);
  if (program.WriteHandle == platform::kInvalidHandle) {
    platform::SetLastError(platform::kErrorBrokenPipe);
    return false;
  }
  // A failed write (reader gone, disk full) is not the job's concern.
  if (!text.empty()) platform::WriteFile(program.WriteHandle, text.data(), text.size());
  platform::SetLastError(0);
  return true;
}

std::string ErrorDialogText(const std::string& text) {
  // "023-No device found." becomes "#023", a line break and "No device found.".
  const bool coded = text.size() >= 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
                     text[3] == '-';
  if (!coded) return text;
  return "#" + text.substr(0, 3) + "\r\n" + text.substr(4);
}
