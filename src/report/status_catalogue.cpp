#include "report/status_catalogue.h"

#include <cstdio>
#include <iterator>

#include "image/image_check.h"
#include "image/info_text.h"

namespace report {

namespace {

constexpr StatusEntry kCatalogue[] = {
    {Status::kInvalidSwitch, 1, ERR, true, true, "Invalid command-line switch: '{}'."},
    {Status::kDuplicateSwitch, 2, ERR, true, true,
     "Duplicate or Conflicting command-line switch: '{}'.\r\nThis switch either:\r\n1) appears "
     "more than once, or\r\n2) is not allowed in combination with the switches appearing "
     "before it."},
    {Status::kUnavailableSwitch, 3, ERR, true, true,
     "{} switch not allowed while in Inter-Process Communication Pipe Mode."},
    {Status::kDuplicateFileName, 4, ERR, true, true,
     "Duplicate command-line option: '{}'.\r\nOnly one input filename (object_file or "
     "master_file) is allowed."},
    {Status::kMissingParameter, 5, ERR, true, true, "Missing parameter required.\r\n{}"},
    {Status::kPipeCreation, 6, ERR, true, true, "Cannot create In-Pipe or Out-Pipe."},
    {Status::kChildProcess, 7, ERR, true, true, "Cannot create child process."},
    {Status::kFileNotFound, 11, ERR, true, true, "File not found: '{}'."},
    {Status::kChecksumError, 12, ERR, true, true,
     "Checksum Error.  Data is corrupt in file \"{}\"."},
    {Status::kFormatVersion, 13, ERR, true, true,
     "Can not process object code.  File format is version {}.  Expected version {}."},
    {Status::kNotObjectCode, 14, ERR, true, true, "Not proper object code file format."},
    {Status::kVersionWithCompany, 21, ERR, true, true,
     "Can not download to this version of the device.  Contact {} for updated software."},
    {Status::kVersion, 22, ERR, true, true, "Can not download to this version of the device."},
    {Status::kNoDevice, 23, ERR, true, true, "No {} found."},
    {Status::kVerifyFailure, 24, ERR, true, true, "EEPROM verify failure."},
    {Status::kHardwareFailure, 25, ERR, true, true,
     "Hardware communication failure.  Check serial cable and power supply."},
    {Status::kDuplicateDevices, 26, ERR, false, true,
     "Duplicate devices found.  Select COM port of desired unit."},
    {Status::kNotEmbedded, 27, ERR, false, true,
     "Object code not embedded.  Must specify object code file name."},
    // Written when Ctrl+C or a kill ends the tool while slots go out: a failure of the
    // transfer like 024 and 025, so an ERR that ends the job, with no dialog, since the
    // tool is ending.
    {Status::kTransferInterrupted, 28, ERR, false, true,
     "Download interrupted.  The {} on {} is partly written and needs a new download."},
    {Status::kSelectionCancelled, 33, EVT, false, true, "User cancelled device selection."},
    {Status::kOpenDialogCancelled, 41, EVT, false, true, "User cancelled open-file dialog."},
    {Status::kInfoDialogCancelled, 42, EVT, false, true, "User cancelled information dialog."},
    {Status::kDownloadSuccessful, 44, EVT, false, true, "Download successful!"},
    {Status::kNothingToDownload, 45, EVT, false, true,
     "Nothing to download: the image holds no program slots."},
    {Status::kCommandTooLong, 46, ERR, false, true, "Command too long."},
    {Status::kImageInfo, 51, INF, false, true,
     "COMPANY={} PRODUCT={} FIRMWARE={} CHECKSUM={}COMPILEDATE={} INTROMESSAGE={}"},
    {Status::kSelectedFromInfo, 101, EVT, false, false,
     "User selected download from information dialog."},
    {Status::kDuplicatesToChoose, 102, EVT, false, false, "Duplicate devices found."},
    {Status::kDeviceSelected, 103, EVT, false, false, "User selected device on {}."},
    {Status::kDownloadingTo, 104, EVT, false, false, "Downloading to {}."},
    {Status::kPortScanned, 111, INF, false, false, "PORT={} DEVICE={}{} LOOPBACK={} ECHO={}"},
    {Status::kSlotProgress, 112, INF, false, false, "SLOT={} PROGRESS={}%"},
};

// Entry i is the status numbered i, one for each: the list and the enumeration cannot
// drift apart.
constexpr bool InEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    if (kCatalogue[i].status != static_cast<Status>(i)) return false;
  }
  return true;
}
// The order check walks just the rows that are present, so a table missing its last rows would
// pass it; comparing the sizes catches that, and keeps every index Entry accepts inside the table.
static_assert(std::size(kCatalogue) == kStatusCount);
static_assert(InEnumerationOrder());

}  // namespace

// Plain indexing without a search, which works because the assertions above tie row i to status i.
// An out-of-range value gets row 0 instead of reading past the table.
const StatusEntry& Entry(Status status) {
  const auto index = static_cast<std::size_t>(status);
  // Only a value cast from outside the enumeration can miss.
  return kCatalogue[index < kStatusCount ? index : 0];
}

namespace {

// Copies the text and swaps each {} for the next part: kSlotProgress with "2" and "50" gives
// "112-SLOT=2 PROGRESS=50%". With too few parts the remaining places become empty, and surplus
// parts are dropped. Inserted parts are not scanned again, so a file name that contains {} comes
// out unchanged.
std::string Fill(Status status, const std::string_view* part, const std::string_view* end) {
  // Large enough for any 16-bit code: five digits, the dash and the terminator take 7 bytes.
  char code[8];
  const StatusEntry& entry = Entry(status);
  std::snprintf(code, sizeof code, "%03u-", static_cast<unsigned>(entry.code));
  std::string text = code;
  for (const char* c = entry.text; *c != '\0'; ++c) {
    if (c[0] == '{' && c[1] == '}') {
      if (part != end) text += *part++;
      // Steps over the "{" here; the loop's own increment then passes the "}".
      ++c;
      continue;
    }
    text += *c;
  }
  return text;
}

}  // namespace

std::string StatusText(Status status, std::initializer_list<std::string_view> parts) {
  return Fill(status, parts.begin(), parts.end());
}

std::string StatusText(const StatusLine& line) {
  // The views borrow the strings in line.parts, which outlive the call. With no parts both
  // pointers passed on are equal, so Fill reads none of them.
  const std::vector<std::string_view> parts(line.parts.begin(), line.parts.end());
  return Fill(line.status, parts.data(), parts.data() + parts.size());
}

// Translates the image check's result into a status and writes nothing itself. The returned line
// owns copies of its strings, so it stays valid after the image and the file name are gone.
std::optional<StatusLine> AcceptanceFault(const image::ObjectImage& image,
                                          const std::string& fileName, bool complete) {
  switch (image::FirstImageFault(image, complete)) {
    case image::ImageFault::kNotObjectCode:
      return StatusLine{Status::kNotObjectCode, {}};
    case image::ImageFault::kFormatVersion:
      // The part order follows the text: the version found in the file first, then the accepted
      // one.
      return StatusLine{Status::kFormatVersion,
                        {image::FormatVersionText(image.FormatVersion()),
                         image::FormatVersionText(image::kAcceptedFormatVersion)}};
    case image::ImageFault::kChecksum:
      return StatusLine{Status::kChecksumError, {fileName}};
    case image::ImageFault::kNone:
      break;
  }
  return std::nullopt;
}

// The result does not begin with three digits and a dash, so ErrorDialogText shows it whole.
std::string FileOpenFailureText(const std::string& fileName, const std::string& reason) {
  return "Could not open file: '" + fileName + "'.  " + reason;
}

// The six parts are positional and must keep the order of the places in the kImageInfo text:
// company, product, firmware, checksum, compile date, intro message.
StatusLine GetInfoLine(const image::ObjectImage& image, const platform::CalendarNameSet& names) {
  return StatusLine{
      Status::kImageInfo,
      {image.Company(), image.Product(), image.Firmware(), std::to_string(image.Checksum()),
       image::FormatCompileDate(image.CompileDate(), names), image.IntroMessage()}};
}

}  // namespace report
