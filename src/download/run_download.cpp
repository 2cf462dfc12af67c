// The download run: scan, choose the target, check its version, send the slots.
#include <algorithm>
#include <string>

#include "base/base.h"
#include "download/download.h"
#include "gui/gui.h"
#include "identify/model_table.h"
#include "identify/scan.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "state/program.h"

namespace {

// Gives back what the run holds on every way out, an escaping exception included:
// the borrowed port, the progress window and the busy cursor.
class RunResources {
 public:
  explicit RunResources(Program& program) : program_(program) {}
  ~RunResources() {
    ReleasePort();
    if (windowOpen_) CloseWindow();
    program_.gui.SetCursor(Cursor::Default);
  }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  void WindowOpened() { windowOpen_ = true; }
  void WindowClosedElsewhere() { windowOpen_ = false; }
  void CloseWindow() {
    windowOpen_ = false;
    program_.ProgressForm->Close();
  }
  void PortTaken(serial::PoolIndex poolIndex) { poolIndex_ = poolIndex; }
  void ReleasePort() {
    if (poolIndex_ == serial::kNoPort) return;
    program_.Port(poolIndex_).Close();
    poolIndex_ = serial::kNoPort;
  }

 private:
  Program& program_;
  bool windowOpen_ = false;
  serial::PoolIndex poolIndex_ = serial::kNoPort;
};

// The module's version text reads "v" major "." minor; its major digit and first minor
// digit make the number the compatibility sets hold. A shorter text gives what it has.
std::int32_t VersionNumber(const std::string& text) {
  std::string digits;
  if (text.size() > 1) digits += text[1];
  if (text.size() > 3) digits += text[3];
  return LeadingNumber(digits);
}

}  // namespace

void RunDownload(Program& program) {
  Gui& gui = program.gui;
  const image::ObjectImage& image = program.ObjectImage;
  const std::uint8_t model = image.DeviceType();
  TProgressForm& form = *program.ProgressForm;

  gui.SetCursor(Cursor::Hourglass);
  RunResources held(program);

  // The image's product text names its model from now on, for this job and every later
  // one of the process; a product of its own marks the run as a custom product.
  const std::string product = image.Product();
  std::string& modelName = identify::ModelName(program.ModelNames, model);
  if (product != modelName) program.CustomProduct = true;
  modelName = product;

  if (image.SlotCount() == 0) {
    // Nothing would be sent, so success would be false; the job still ends with a line.
    report::Report(program, report::Status::kNothingToDownload);
    return;
  }

  form.Open(true, "");
  held.WindowOpened();
  ScanPorts(program, model);

  const int target = SelectDevice(program);
  if (target == kNoTarget) {
    held.WindowClosedElsewhere();
    return;
  }
  const std::string portName = program.PortList[static_cast<std::size_t>(target)];
  report::Report(program, report::Status::kDownloadingTo, {portName});

  form.ShowTXStatusBeside(target + 1);
  form.Repaint();

  const std::int32_t version = VersionNumber(form.Cell(TProgressForm::kVersionColumn, target + 1));
  if (identify::InDownloadCompat(model, static_cast<std::uint32_t>(version))) {
    std::uint32_t openError = 0;
    const serial::PoolIndex poolIndex = program.PortPool.AcquirePort(portName, openError);
    if (poolIndex == serial::kNoPort) {
      // The scan found the module there a moment ago; say why it cannot be reached now.
      // The text has no code of its own (a port number such as 101 is no status code),
      // so its line carries EOT whatever number it holds: it is the job's last.
      ReportJobEndError(program, OpenFailureText(portName, openError));
    } else {
      held.PortTaken(poolIndex);
      bool allStored = true;
      const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
      ProgressSlotObserver observer(program);
      for (int s = 0; s < slots && allStored; ++s)
        allStored = DownloadSlot(program.Port(poolIndex), image, model, s, observer);
      held.ReleasePort();
      if (allStored) {
        report::Report(program, report::Status::kDownloadSuccessful);
        if ((program.ModeFlags & mfNoPrompts) == 0) gui.ShowMessageBox("Download successful!");
      }
    }
  } else {
    const std::string company = image.Company();
    if (!company.empty())
      report::Report(program, report::Status::kVersionWithCompany, {company});
    else
      report::Report(program, report::Status::kVersion);
  }

  held.CloseWindow();
}
