#include "run/process_image.h"

#include <algorithm>
#include <exception>

#include "base/base.h"
#include "download/download.h"
#include "download/serve_module.h"
#include "gui/gui.h"
#include "gui/info_window.h"
#include "identify/model_table.h"
#include "image/image_check.h"
#include "image/info_text.h"
#include "platform/platform.h"
#include "progress/progress_form.h"
#include "report/image_load.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "state/program.h"

namespace {

constexpr char kUnexpectedFailure[] = "Unexpected failure; the job was stopped.";

// After a fault that broke off a job: whatever the job still held goes back, so the
// next job (or the end of the process) finds the port free and the windows closed.
void GiveBackJobResources(Program& program) {
  program.gui.SetCursor(Cursor::Default);
  // The run has closed its window on the way out, and the scan has joined its threads,
  // so an open pool entry can only be the main thread's.
  program.PortPool.CloseAll();
}

}  // namespace

void DownloadImage(Program& program) {
  // The image's product text names its model from now on, for this job and every later
  // one of the process; a product of its own marks the run as a custom product.
  const image::ObjectImage& image = program.ObjectImage;
  if (NameModelByProduct(program.ModelNames, image)) program.CustomProduct = true;

  TProgressForm form(program.progressView, program.gui, program.PortList, program.ObjectImage,
                     program.clock);
  const report::Reporter report(program);
  const DownloadSetup setup{program.gui,          program.Inbox,     program.PortPool,
                            program.clock,        program.PortList,  program.RequestedPort,
                            program.ObjectImage,  program.ModeFlags, program.ModelNames,
                            program.CustomProduct};
  RunDownload(setup, form, report);
}

namespace {

// Steps from the file read onwards; a failure is reported and ends the job.
// An empty file name here means the embedded image is the one to use.
void LoadAcceptAndUse(Program& program) {
  const report::ImageLoad load =
      program.ObjectFileName.empty()
          ? report::AcceptImage(program.ObjectImage, "", true)
          : report::ReadAndAcceptImage(program.ObjectFileName, program.ObjectImage);
  if (!load.unreadable.empty()) {
    report::Reporter(program).ReportUncoded(load.unreadable, report::EndMark::kAlways, true);
    return;
  }
  if (load.fault) {
    report::Reporter(program).Report(*load.fault);
    return;
  }

  if (program.ModeFlags & mfGetInfo) {
    report::Reporter(program).Report(
        report::GetInfoLine(program.ObjectImage, platform::CalendarNames()));
    return;
  }
  if (program.ModeFlags & (mfNoInfo | mfNoPrompts)) {
    DownloadImage(program);
    return;
  }
  if (program.gui.ShowInfoWindow(MakeInfoWindowContent(program.ObjectImage)) == kModalOk) {
    report::Reporter(program).Report(report::Status::kSelectedFromInfo);
    DownloadImage(program);
  } else {
    report::Reporter(program).Report(report::Status::kInfoDialogCancelled);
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
  dialog.nextDirectory = NextLookupFolder();

  const bool embedded = LoadEmbeddedImage(program);
  if ((program.ModeFlags & mfNoPrompts) && program.ObjectFileName.empty() && !embedded) {
    report::Reporter(program).Report(report::Status::kNotEmbedded);
    return;
  }
  if (program.ObjectFileName.empty() && !embedded) {
    std::string chosen;
    if (!program.gui.ShowOpenDialog(dialog, chosen)) {
      report::Reporter(program).Report(report::Status::kOpenDialogCancelled);
      return;
    }
    program.ObjectFileName = chosen;
  }
  if (!embedded && !platform::FileExists(program.ObjectFileName)) {
    report::Reporter(program).Report(report::Status::kFileNotFound, {program.ObjectFileName});
    return;
  }

  try {
    LoadAcceptAndUse(program);
  } catch (const std::exception& e) {
    GiveBackJobResources(program);
    const std::string message = e.what();
    report::Reporter(program).ReportUncoded(message.empty() ? kUnexpectedFailure : message,
                                            report::EndMark::kAlways, true);
  } catch (...) {
    GiveBackJobResources(program);
    report::Reporter(program).ReportUncoded(kUnexpectedFailure, report::EndMark::kAlways, true);
  }
}
