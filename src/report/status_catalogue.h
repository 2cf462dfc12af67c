// Every numbered status line the tool writes: its code, kind, text, whether it shows the
// error dialog and whether it ends the job (its line carries EOT). Callers name a status
// and give the variable parts; the words live here alone.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "image/object_image.h"
#include "platform/platform.h"
#include "report/report.h"

struct Program;

namespace report {

enum class Status : std::uint16_t {
  kInvalidSwitch = 1,
  kDuplicateSwitch = 2,
  kUnavailableSwitch = 3,
  kDuplicateFileName = 4,
  kMissingParameter = 5,
  kPipeCreation = 6,
  kChildProcess = 7,
  kFileNotFound = 11,
  kChecksumError = 12,
  kFormatVersion = 13,
  kNotObjectCode = 14,
  kVersionWithCompany = 21,
  kVersion = 22,
  kNoDevice = 23,
  kVerifyFailure = 24,
  kHardwareFailure = 25,
  kDuplicateDevices = 26,
  kNotEmbedded = 27,
  kSelectionCancelled = 33,
  kOpenDialogCancelled = 41,
  kInfoDialogCancelled = 42,
  kDownloadSuccessful = 44,
  kNothingToDownload = 45,
  kCommandTooLong = 46,
  kImageInfo = 51,
  kSelectedFromInfo = 101,
  kDuplicatesToChoose = 102,
  kDeviceSelected = 103,
  kDownloadingTo = 104,
  kPortScanned = 111,
  kSlotProgress = 112,
};

struct StatusEntry {
  Status status;
  StatusKind kind;
  bool dialog;       // the error dialog follows the line (unless prompts are off)
  bool endsJob;      // the line carries EOT
  const char* text;  // after "NNN-"; each {} takes the next variable part
};

// The catalogue's entry for a status.
const StatusEntry& Entry(Status status);

// "NNN-" and the status's text with `parts` in its {} places, in order.
std::string StatusText(Status status, std::initializer_list<std::string_view> parts = {});

// Writes the status's line (its kind, and EOT when it ends the job) and, for one with a
// dialog, the error dialog. A status without a dialog may be reported from any thread,
// as ReportStatus may; one with a dialog opens a window, so only on the main thread.
void Report(Program& program, Status status, std::initializer_list<std::string_view> parts = {});
// The same for a text already built for the status (by StatusText or a helper below).
void ReportText(Program& program, Status status, const std::string& text);

// The status text of the first acceptance test the image fails (012, 013 or 014), or ""
// when it is accepted; `fileName` is the file it came from.
std::string AcceptanceFault(const image::ObjectImage& image, const std::string& fileName);

// The 051 text of get-info mode for an accepted image (Checksum already replaced by
// the full-image CRC).
std::string GetInfoLine(const image::ObjectImage& image, const platform::CalendarNameSet& names);

}  // namespace report
