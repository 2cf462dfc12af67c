// Numbered status lines on the output handle and error dialogs. The one place where
// outcomes become what a script or a person sees.
#pragma once

#include <cstdint>
#include <string>

struct Program;

enum StatusKind : std::uint8_t { ERR = 0, INF = 1, EVT = 2 };
// "ERR:", "INF:" or "EVT:", the prefix a line of the kind begins with.
const char* StatusPrefix(StatusKind kind);

// Writes one status line: SOH, the kind's prefix, the text, CR LF, and EOT when the
// text's leading number is below 101. Safe to call from any thread.
void ReportStatus(Program& program, StatusKind kind, const std::string& text);
// A status line of kind ERR, then the error dialog unless prompts are off and the line
// has somewhere to go.
void ReportError(Program& program, const std::string& text);
// Like ReportError, for a failure inside a running job whose text has no code: its line
// never carries EOT, so a master program does not take it for the end of the job.
void ReportInJobError(Program& program, const std::string& text);
// Like ReportError, for a failure without a code that ends a job: its line always
// carries EOT, whatever numbers the text holds, so a master program sees the job end.
void ReportJobEndError(Program& program, const std::string& text);
// Writes one status line with EOT exactly when `endsJob`, then the error dialog when
// `dialog` (unless prompts are off and the line has somewhere to go). The status
// catalogue writes through it.
void WriteStatus(Program& program, StatusKind kind, const std::string& text, bool endsJob,
                 bool dialog);
// Writes the bytes to WriteHandle in one write; false only when there is no handle.
bool PipeWrite(Program& program, const std::string& text);

// The text of the error dialog for a status text: "#" + code, a line break and the
// message for a coded text; a text without a code is shown whole.
std::string ErrorDialogText(const std::string& text);
