// The two ways a job reports: a catalogued status with its variable parts, and a line
// without a code, which says itself whether it ends the job and shows the error dialog.
// The parts below run/ report through it and never see the program-wide record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "report/status_catalogue.h"

struct Program;

namespace report {

// Whether a line without a code carries EOT.
enum class EndMark : std::uint8_t { kNever, kAlways };

class Reporter {
 public:
  explicit Reporter(Program& program) : program_(program) {}

  // The status's line (its kind, and EOT when it ends the job) and, for one with a
  // dialog, the error dialog. Main thread only for a status with a dialog.
  void Report(Status status, std::initializer_list<std::string_view> parts = {}) const;
  // An ERR line of `text`, EOT by `end`, then the error dialog when `dialog` (unless
  // prompts are off and the line has somewhere to go).
  void ReportUncoded(const std::string& text, EndMark end, bool dialog) const;

 private:
  Program& program_;
};

}  // namespace report
