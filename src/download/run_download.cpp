// The download run: scan, choose the target, check its version, send the slots.
#include <algorithm>
#include <string>

#include "base/base.h"
#include "download/download.h"
#include "gui/gui.h"
#include "identify/model_table.h"
#include "identify/scan.h"
#include "image/object_image.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "serial/port_pool.h"
#include "state/mode_flags.h"

namespace {

// Gives back what the run holds on every way out, an escaping exception included:
// the borrowed port, the progress window and the busy cursor.
class RunResources {
 public:
  RunResources(Gui& gui, serial::PortPool& pool, TProgressForm& form)
      : gui_(gui), pool_(pool), form_(form) {}
  ~RunResources() {
    ReleasePort();
    if (windowOpen_) CloseWindow();
    gui_.SetCursor(Cursor::Default);
  }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  void WindowOpened() { windowOpen_ = true; }
  void WindowClosedElsewhere() { windowOpen_ = false; }
  void CloseWindow() {
    windowOpen_ = false;
    form_.Close();
  }
  void PortTaken(serial::PoolIndex poolIndex) { poolIndex_ = poolIndex; }
  void ReleasePort() {
    if (poolIndex_ == serial::kNoPort) return;
    pool_.Port(poolIndex_).Close();
    poolIndex_ = serial::kNoPort;
  }

 private:
  Gui& gui_;
  serial::PortPool& pool_;
  TProgressForm& form_;
  bool windowOpen_ = false;
  serial::PoolIndex poolIndex_ = serial::kNoPort;
};

}  // namespace

// The major digit and first minor digit make the number the compatibility sets hold. A
// shorter text gives what it has.
std::int32_t VersionNumber(const std::string& text) {
  std::string digits;
  if (text.size() > 1) digits += text[1];
  if (text.size() > 3) digits += text[3];
  return LeadingNumber(digits);
}

bool VersionAccepted(std::uint8_t model, const std::string& versionText) {
  return identify::InDownloadCompat(model, static_cast<std::uint32_t>(VersionNumber(versionText)));
}

report::Status VersionRefusal(const image::ObjectImage& image) {
  return image.Company().empty() ? report::Status::kVersion : report::Status::kVersionWithCompany;
}

void ProgressScanObserver::ScanStarted() { form_.ScanStarted(); }

void ProgressScanObserver::PortIgnored(int portIndex) {
  form_.SetCell(TProgressForm::kDeviceColumn, portIndex + 1, "ignoring");
}

void ProgressScanObserver::PortScanned(int portIndex, const PortScanResult& result) {
  const int r = portIndex + 1;
  form_.SetCell(TProgressForm::kDeviceColumn, r, result.deviceName);
  form_.SetCell(TProgressForm::kVersionColumn, r, result.version);
  form_.SetCell(TProgressForm::kLoopbackColumn, r, result.loopback);
  form_.SetCell(TProgressForm::kEchoColumn, r, result.echo);
  form_.SetCell(TProgressForm::kModelColumn, r, std::to_string(result.foundModel));

  // A product of its own has no version field.
  const std::string version =
      customProduct_ ? "" : " VERSION=" + (result.version.empty() ? "n/a" : result.version);
  report_.Report(report::Status::kPortScanned,
                 {ports_[static_cast<std::size_t>(portIndex)],
                  result.deviceName.empty() ? "none" : result.deviceName, version,
                  result.loopback.empty() ? "n/a" : result.loopback,
                  result.echo.empty() ? "n/a" : result.echo});

  form_.ScrollIntoView(r);
  form_.Repaint();
}

void ProgressScanObserver::ScanEnded() { form_.ScanEnded(); }

void RunDownload(const DownloadSetup& setup, TProgressForm& form, const report::Reporter& report) {
  Gui& gui = setup.gui;
  const image::ObjectImage& image = setup.image;
  const std::uint8_t model = image.DeviceType();
  const bool noPrompts = (setup.modeFlags & mfNoPrompts) != 0;

  gui.SetCursor(Cursor::Hourglass);
  RunResources held(gui, setup.pool, form);

  if (image.SlotCount() == 0) {
    // Nothing would be sent, so success would be false; the job still ends with a line.
    report.Report(report::Status::kNothingToDownload);
    return;
  }

  form.NoPrompts = noPrompts;
  form.CustomProduct = setup.customProduct;
  form.Open(true, "");
  held.WindowOpened();
  {
    ProgressScanObserver scanObserver(form, report, setup.ports, setup.customProduct);
    const ScanSetup scan{setup.gui,
                         setup.inbox,
                         setup.pool,
                         setup.clock,
                         setup.ports,
                         setup.requestedPort,
                         identify::ProbeNames(setup.modelNames, setup.customProduct, model),
                         model};
    ScanPorts(scan, scanObserver);
  }

  const int target = SelectDevice(form, setup.ports, model,
                                  identify::ModelName(setup.modelNames, model), noPrompts, report);
  if (target == kNoTarget) {
    held.WindowClosedElsewhere();
    return;
  }
  const std::string portName = setup.ports[static_cast<std::size_t>(target)];
  report.Report(report::Status::kDownloadingTo, {portName});

  form.ShowTXStatusBeside(target + 1);
  form.Repaint();

  if (VersionAccepted(model, form.Cell(TProgressForm::kVersionColumn, target + 1))) {
    std::uint32_t openError = 0;
    const serial::PoolIndex poolIndex = setup.pool.AcquirePort(portName, openError);
    if (poolIndex == serial::kNoPort) {
      // The scan found the module there a moment ago; say why it cannot be reached now.
      // The text has no code of its own (a port number such as 101 is no status code),
      // so its line carries EOT whatever number it holds: it is the job's last.
      report.ReportUncoded(OpenFailureText(portName, openError), report::EndMark::kAlways, true);
    } else {
      held.PortTaken(poolIndex);
      bool allStored = true;
      const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
      ProgressSlotObserver observer(form, report, (setup.modeFlags & mfUpdates) != 0);
      {
        // Broken off from here on, the module holds part of the image: the job says so.
        const report::EndingStatus interrupted(
            report, report::Status::kTransferInterrupted,
            {identify::ModelName(setup.modelNames, model), portName});
        for (int s = 0; s < slots && allStored; ++s)
          allStored =
              DownloadSlot(setup.pool.Port(poolIndex), setup.clock, image, model, s, observer);
      }
      held.ReleasePort();
      if (allStored) {
        report.Report(report::Status::kDownloadSuccessful);
        if (!noPrompts) gui.ShowMessageBox("Download successful!");
      }
    }
  } else {
    report.Report(VersionRefusal(image), {image.Company()});
  }

  held.CloseWindow();
}
