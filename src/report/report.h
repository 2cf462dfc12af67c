// Status lines on the output handle and error dialogs: the one place where outcomes
// become what a script or a person sees. A job reports in one of two ways
// (report::Reporter): a catalogued status with its variable parts, or a line without a
// code that says itself whether it ends the job and shows the error dialog.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct Program;

enum StatusKind : std::uint8_t { ERR = 0, INF = 1, EVT = 2 };
// "ERR:", "INF:" or "EVT:", the prefix a line of the kind begins with.
const char* StatusPrefix(StatusKind kind);

namespace report {

enum class Status : std::uint8_t;
struct StatusLine;

// Whether a line without a code carries EOT.
enum class EndMark : std::uint8_t { kNever, kAlways };

// How the parts below run/ report, without seeing the program-wide record. Writing a
// line is safe from any thread (the lines stay whole); a status with a dialog, or an
// uncoded line with one, is for the main thread.
class Reporter {
 public:
  explicit Reporter(Program& program) : program_(program) {}

  // The status's line: its kind, "NNN-" and its text with `parts` in its {} places,
  // EOT when the catalogue says it ends the job; then the error dialog for a status
  // that has one (unless prompts are off and the line has somewhere to go).
  void Report(Status status, std::initializer_list<std::string_view> parts = {}) const;
  void Report(const StatusLine& line) const;
  // An ERR line of `text`, EOT by `end`, then the error dialog with the whole text when
  // `dialog` (unless prompts are off and the line has somewhere to go).
  void ReportUncoded(const std::string& text, EndMark end, bool dialog) const;

  // From now on a signal that ends the tool (Ctrl+C, a kill) first writes the status's
  // line, and the person reads its message, as a job that ends so would report it; the
  // next Arm replaces it, Disarm ends it. For the main thread.
  void ArmEnding(Status status, std::initializer_list<std::string_view> parts) const;
  void DisarmEnding() const;

 private:
  Program& program_;
};

// A status armed for an ending signal while the object lives (Reporter::ArmEnding).
class EndingStatus {
 public:
  EndingStatus(const Reporter& report, Status status, std::initializer_list<std::string_view> parts)
      : report_(report) {
    report_.ArmEnding(status, parts);
  }
  ~EndingStatus() { report_.DisarmEnding(); }
  EndingStatus(const EndingStatus&) = delete;
  EndingStatus& operator=(const EndingStatus&) = delete;

 private:
  const Reporter& report_;
};

// Routes the port pool's messages (texts without a code, arising inside a job) to ERR
// lines without EOT and the error dialog. A scan thread never writes a line or shows a
// dialog itself: the main thread does, in order with the scan results.
void ConnectPortMessages(Program& program);

}  // namespace report

// Writes the bytes to WriteHandle in one write; false only when there is no handle.
bool PipeWrite(Program& program, const std::string& text);

// The text of the error dialog for a status text: "#" + code, a line break and the
// message for a coded text; a text without a code is shown whole.
std::string ErrorDialogText(const std::string& text);
