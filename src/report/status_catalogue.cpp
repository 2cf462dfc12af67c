#include "report/status_catalogue.h"

#include <cstdio>

#include "image/image_check.h"
#include "image/info_text.h"

namespace report {

namespace {

constexpr StatusEntry kCatalogue[] = {
    {Status::kInvalidSwitch, ERR, true, true, "Invalid command-line switch: '{}'."},
    {Status::kDuplicateSwitch, ERR, true, true,
     "Duplicate or Conflicting command-line switch: '{}'.\r\nThis switch either:\r\n1) appears "
     "more than once, or\r\n2) is not allowed in combination with the switches appearing "
     "before it."},
    {Status::kUnavailableSwitch, ERR, true, true,
     "{} switch not allowed while in Inter-Process Communication Pipe Mode."},
    {Status::kDuplicateFileName, ERR, true, true,
     "Duplicate command-line option: '{}'.\r\nOnly one input filename (object_file or "
     "master_file) is allowed."},
    {Status::kMissingParameter, ERR, true, true, "Missing parameter required.\r\n{}"},
    {Status::kPipeCreation, ERR, true, true, "Cannot create In-Pipe or Out-Pipe."},
    {Status::kChildProcess, ERR, true, true, "Cannot create child process."},
    {Status::kFileNotFound, ERR, true, true, "File not found: '{}'."},
    {Status::kChecksumError, ERR, true, true, "Checksum Error.  Data is corrupt in file \"{}\"."},
    {Status::kFormatVersion, ERR, true, true,
     "Can not process object code.  File format is version {}.  Expected version {}."},
    {Status::kNotObjectCode, ERR, true, true, "Not proper object code file format."},
    {Status::kVersionWithCompany, ERR, true, true,
     "Can not download to this version of the device.  Contact {} for updated software."},
    {Status::kVersion, ERR, true, true, "Can not download to this version of the device."},
    {Status::kNoDevice, ERR, true, true, "No {} found."},
    {Status::kVerifyFailure, ERR, true, true, "EEPROM verify failure."},
    {Status::kHardwareFailure, ERR, true, true,
     "Hardware communication failure.  Check serial cable and power supply."},
    {Status::kDuplicateDevices, ERR, false, true,
     "Duplicate devices found.  Select COM port of desired unit."},
    {Status::kNotEmbedded, ERR, false, true,
     "Object code not embedded.  Must specify object code file name."},
    {Status::kSelectionCancelled, EVT, false, true, "User cancelled device selection."},
    {Status::kOpenDialogCancelled, EVT, false, true, "User cancelled open-file dialog."},
    {Status::kInfoDialogCancelled, EVT, false, true, "User cancelled information dialog."},
    {Status::kDownloadSuccessful, EVT, false, true, "Download successful!"},
    {Status::kNothingToDownload, EVT, false, true,
     "Nothing to download: the image holds no program slots."},
    {Status::kCommandTooLong, ERR, false, true, "Command too long."},
    {Status::kImageInfo, INF, false, true,
     "COMPANY={} PRODUCT={} FIRMWARE={} CHECKSUM={}COMPILEDATE={} INTROMESSAGE={}"},
    {Status::kSelectedFromInfo, EVT, false, false,
     "User selected download from information dialog."},
    {Status::kDuplicatesToChoose, EVT, false, false, "Duplicate devices found."},
    {Status::kDeviceSelected, EVT, false, false, "User selected device on {}."},
    {Status::kDownloadingTo, EVT, false, false, "Downloading to {}."},
    {Status::kPortScanned, INF, false, false, "PORT={} DEVICE={}{} LOOPBACK={} ECHO={}"},
    {Status::kSlotProgress, INF, false, false, "SLOT={} PROGRESS={}%"},
};

}  // namespace

const StatusEntry& Entry(Status status) {
  for (const StatusEntry& entry : kCatalogue) {
    if (entry.status == status) return entry;
  }
  // Every enumerator has its entry (the catalogue test walks them all).
  return kCatalogue[0];
}

std::string StatusText(Status status, std::initializer_list<std::string_view> parts) {
  char code[8];
  std::snprintf(code, sizeof code, "%03u-", static_cast<unsigned>(status));
  std::string text = code;
  auto part = parts.begin();
  for (const char* c = Entry(status).text; *c != '\0'; ++c) {
    if (c[0] == '{' && c[1] == '}') {
      if (part != parts.end()) text += *part++;
      ++c;
      continue;
    }
    text += *c;
  }
  return text;
}

void Report(Program& program, Status status, std::initializer_list<std::string_view> parts) {
  ReportText(program, status, StatusText(status, parts));
}

void ReportText(Program& program, Status status, const std::string& text) {
  const StatusEntry& entry = Entry(status);
  WriteStatus(program, entry.kind, text, entry.endsJob, entry.dialog);
}

std::string AcceptanceFault(const image::ObjectImage& image, const std::string& fileName,
                            bool complete) {
  switch (image::FirstImageFault(image, complete)) {
    case image::ImageFault::kNotObjectCode:
      return StatusText(Status::kNotObjectCode);
    case image::ImageFault::kFormatVersion:
      return StatusText(Status::kFormatVersion,
                        {image::FormatVersionText(image.FormatVersion()),
                         image::FormatVersionText(image::kAcceptedFormatVersion)});
    case image::ImageFault::kChecksum:
      return StatusText(Status::kChecksumError, {fileName});
    case image::ImageFault::kNone:
      break;
  }
  return {};
}

std::string FileOpenFailureText(const std::string& fileName, const std::string& reason) {
  return "Could not open file: '" + fileName + "'.  " + reason;
}

std::string GetInfoLine(const image::ObjectImage& image, const platform::CalendarNameSet& names) {
  return StatusText(
      Status::kImageInfo,
      {image.Company(), image.Product(), image.Firmware(), std::to_string(image.Checksum()),
       image::FormatCompileDate(image.CompileDate(), names), image.IntroMessage()});
}

}  // namespace report
