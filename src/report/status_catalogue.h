// Every numbered status line the tool writes: its code, kind, text, whether it shows the
// error dialog and whether it ends the job (its line carries EOT). Callers name a status
// and give the variable parts; the words live here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/object_image.h"
#include "platform/platform.h"
#include "report/report.h"

namespace report {

// Every status, dense, in the catalogue's order (its code is the entry's); the
// catalogue is checked against this list when it is compiled.
enum class Status : std::uint8_t {
  kInvalidSwitch,        // 001
  kDuplicateSwitch,      // 002
  kUnavailableSwitch,    // 003
  kDuplicateFileName,    // 004
  kMissingParameter,     // 005
  kPipeCreation,         // 006
  kChildProcess,         // 007
  kFileNotFound,         // 011
  kChecksumError,        // 012
  kFormatVersion,        // 013
  kNotObjectCode,        // 014
  kVersionWithCompany,   // 021
  kVersion,              // 022
  kNoDevice,             // 023
  kVerifyFailure,        // 024
  kHardwareFailure,      // 025
  kDuplicateDevices,     // 026
  kNotEmbedded,          // 027
  kTransferInterrupted,  // 028
  kSelectionCancelled,   // 033
  kOpenDialogCancelled,  // 041
  kInfoDialogCancelled,  // 042
  kDownloadSuccessful,   // 044
  kNothingToDownload,    // 045
  kCommandTooLong,       // 046
  kImageInfo,            // 051
  kSelectedFromInfo,     // 101
  kDuplicatesToChoose,   // 102
  kDeviceSelected,       // 103
  kDownloadingTo,        // 104
  kPortScanned,          // 111
  kSlotProgress,         // 112
  kCount,                // not a status: how many there are
};
inline constexpr std::size_t kStatusCount = static_cast<std::size_t>(Status::kCount);

struct StatusEntry {
  Status status;
  std::uint16_t code;  // the three digits the line begins with
  StatusKind kind;
  bool dialog;       // the error dialog follows the line (unless prompts are off)
  bool endsJob;      // the line carries EOT
  const char* text;  // after "NNN-"; each {} takes the next variable part
};

// The catalogue's entry for a status.
const StatusEntry& Entry(Status status);

// A catalogued status with its variable parts, as a value that can be handed on.
struct StatusLine {
  Status status;
  std::vector<std::string> parts;
};

// "NNN-" and the status's text with `parts` in its {} places, in order.
std::string StatusText(Status status, std::initializer_list<std::string_view> parts = {});
std::string StatusText(const StatusLine& line);

// The status of the first acceptance test the image fails (012, 013 or 014), or none
// when it is accepted; `fileName` is the file it came from, `complete` false when the
// file ended before a whole record.
std::optional<StatusLine> AcceptanceFault(const image::ObjectImage& image,
                                          const std::string& fileName, bool complete = true);

// The text of a job that ends because its object file exists but cannot be opened:
// "Could not open file: '" + name + "'.  " + the system's reason. It has no code, as
// the port's open failure has none; its line carries EOT.
std::string FileOpenFailureText(const std::string& fileName, const std::string& reason);

// The 051 status of get-info mode for an accepted image (Checksum already replaced by
// the full-image CRC).
StatusLine GetInfoLine(const image::ObjectImage& image, const platform::CalendarNameSet& names);

}  // namespace report
