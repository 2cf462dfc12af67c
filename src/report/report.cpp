#include "report/report.h"

#include <mutex>

#include "base/base.h"
#include "gui/gui.h"
#include "platform/platform.h"
#include "state/mode_flags.h"
#include "state/program.h"

const char* StatusPrefix(StatusKind kind) {
  static constexpr const char* kStatusPrefix[3] = {"ERR:", "INF:", "EVT:"};
  return kStatusPrefix[kind <= EVT ? kind : ERR];
}

namespace {

// Whether a line carries EOT: by its code, never, or always.
enum class EndMark { kByCode, kNever, kAlways };

void WriteStatusLine(Program& program, StatusKind kind, const std::string& text, EndMark end) {
  std::string line;
  line.reserve(text.size() + 8);
  line += '\x01';
  line += StatusPrefix(kind);
  // The framing bytes cannot appear inside a text, or a reader would see a line end or
  // a job end where there is none.
  for (char c : text) line += (c == '\0' || c == '\x01' || c == '\x04') ? ' ' : c;
  line += "\r\n";
  if (end == EndMark::kAlways || (end == EndMark::kByCode && LeadingNumber(text) < 101)) {
    line += '\x04';
  }
  PipeWrite(program, line);
}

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

void ReportStatus(Program& program, StatusKind kind, const std::string& text) {
  WriteStatusLine(program, kind, text, EndMark::kByCode);
}

void ReportError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kByCode);
  ShowErrorDialog(program, text);
}

void ReportInJobError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kNever);
  ShowErrorDialog(program, text);
}

void ReportJobEndError(Program& program, const std::string& text) {
  WriteStatusLine(program, ERR, text, EndMark::kAlways);
  ShowErrorDialog(program, text);
}

void WriteStatus(Program& program, StatusKind kind, const std::string& text, bool endsJob,
                 bool dialog) {
  WriteStatusLine(program, kind, text, endsJob ? EndMark::kAlways : EndMark::kNever);
  if (dialog) ShowErrorDialog(program, text);
}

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
  const bool coded = text.size() >= 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
                     text[3] == '-';
  if (!coded) return text;
  return "#" + text.substr(0, 3) + "\r\n" + text.substr(4);
}
