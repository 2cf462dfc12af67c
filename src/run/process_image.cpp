#include "run/process_image.h"

#include <algorithm>
#include <exception>

#include "download/download.h"
#include "gui/gui.h"
#include "gui/info_window.h"
#include "image/image_check.h"
#include "image/info_text.h"
#include "platform/platform.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "state/program.h"

namespace {

constexpr char kUnexpectedFailure[] = "Unexpected failure; the job was stopped.";

std::string FileNotFoundText(const std::string& name) {
  return "011-File not found: '" + name + "'.";
}

// After a fault that broke off a job: whatever the job still held goes back, so the
// next job (or the end of the process) finds the port free and the windows closed.
void GiveBackJobResources(Program& program) {
  program.gui.SetCursor(Cursor::Default);
  if (program.ProgressForm && program.ProgressForm->Visible) {
    program.gui.CloseProgress(*program.ProgressForm);
  }
  // With no scan thread left, an open pool entry can only be the main thread's.
  if (program.BusyMask == 0) {
    for (TSerial& port : program.PortPool) {
      if (port.Active) port.Close();
    }
  }
}

// Steps from the file read onwards; a failure is reported and ends the job.
// An empty file name here means the embedded image is the one to use.
void LoadAcceptAndUse(Program& program) {
  if (!program.ObjectFileName.empty()) {
    const platform::FileRead read =
        platform::ReadFileHead(program.ObjectFileName, image::kImageSize);
    if (!read.opened) {
      ReportError(program, FileNotFoundText(program.ObjectFileName));
      return;
    }
    // A cut-off file is refused whole: no byte of another image may stand in for it.
    program.ObjectImage.bytes.fill(0);
    std::copy(read.bytes.begin(), read.bytes.end(), program.ObjectImage.bytes.begin());
    if (!read.complete) {
      ReportError(program, image::ChecksumErrorText(program.ObjectFileName));
      return;
    }
  }

  const std::string fault = image::AcceptanceFault(program.ObjectImage, program.ObjectFileName);
  if (!fault.empty()) {
    ReportError(program, fault);
    return;
  }
  program.ObjectImage.SetChecksum(image::FullImageCrc(program.ObjectImage));

  if (program.ModeFlags & mfGetInfo) {
    ReportStatus(program, INF, image::GetInfoLine(program.ObjectImage, platform::CalendarNames()));
    return;
  }
  if (program.ModeFlags & (mfNoInfo | mfNoPrompts)) {
    RunDownload(program);
    return;
  }
  if (program.gui.ShowInfoWindow(MakeInfoWindowContent(program.ObjectImage)) == kModalOk) {
    ReportStatus(program, EVT, "101-User selected download from information dialog.");
    RunDownload(program);
  } else {
    ReportStatus(program, EVT, "042-User cancelled information dialog.");
  }
}

}  // namespace

bool LoadEmbeddedImage(Program& program) {
  const platform::FileRead read =
      platform::ReadFileTail(platform::ExecutablePath(), image::kImageSize);
  std::copy(read.bytes.begin(), read.bytes.end(), program.ObjectImage.bytes.begin());
  return read.complete && image::ChecksumTest(program.ObjectImage);
}

void ProcessImage(Program& program) {
  OpenDialogRequest dialog;
  dialog.title = "Open Object File";
  dialog.initialDirectory = platform::CurrentDirectory();

  const bool embedded = LoadEmbeddedImage(program);
  if ((program.ModeFlags & mfNoPrompts) && program.ObjectFileName.empty() && !embedded) {
    ReportStatus(program, ERR,
                 "027-Object code not embedded.  Must specify object code file name.");
    return;
  }
  if (program.ObjectFileName.empty() && !embedded) {
    std::string chosen;
    if (!program.gui.ShowOpenDialog(dialog, chosen)) {
      ReportStatus(program, EVT, "041-User cancelled open-file dialog.");
      return;
    }
    program.ObjectFileName = chosen;
  }
  if (!embedded && !platform::FileExists(program.ObjectFileName)) {
    ReportError(program, FileNotFoundText(program.ObjectFileName));
    return;
  }

  try {
    LoadAcceptAndUse(program);
  } catch (const std::exception& e) {
    GiveBackJobResources(program);
    const std::string message = e.what();
    ReportJobEndError(program, message.empty() ? kUnexpectedFailure : message);
  } catch (...) {
    GiveBackJobResources(program);
    ReportJobEndError(program, kUnexpectedFailure);
  }
}
