// The download run: scan, choose the target, check its version, send the slots.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/base.h"
#include "download/download.h"
#include "download/serve_module.h"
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

// The run's port: borrowed from the pool when the slots are to go out, given back as soon
// as they have.
class PoolModulePort : public ModulePort {
 public:
  PoolModulePort(serial::PortPool& pool, std::string name, RunResources& held)
      : pool_(pool), name_(std::move(name)), held_(held) {}
  TSerial* Take(std::uint32_t& error) override {
    const serial::PoolIndex index = pool_.AcquirePort(name_, error);
    if (index == serial::kNoPort) return nullptr;
    held_.PortTaken(index);
    return &pool_.Port(index);
  }
  void GiveBack() override { held_.ReleasePort(); }

 private:
  serial::PortPool& pool_;
  std::string name_;
  RunResources& held_;
};

// The run's account of serving its target: the progress window's steps and the 112 lines
// while the slots go out, then the outcome's status line (a failed packet has reported
// its own) and, with prompts, the success box.
class RunModuleObserver : public ModuleObserver {
 public:
  RunModuleObserver(TProgressForm& form, const report::Reporter& report, Gui& gui,
                    std::string portName, std::string modelName, std::uint16_t modeFlags)
      : form_(form),
        report_(report),
        gui_(gui),
        portName_(std::move(portName)),
        modelName_(std::move(modelName)),
        modeFlags_(modeFlags) {}
  void SlotsBegin() override {
    slots_.emplace(form_, report_, (modeFlags_ & mfUpdates) != 0);
    // Broken off from here on, the module holds part of the image: the job says so.
    interrupted_.emplace(report_, report::Status::kTransferInterrupted,
                         std::initializer_list<std::string_view>{modelName_, portName_});
  }
  void Step(int slot) override { slots_->Step(slot); }
  void ToggleIndicator() override { slots_->ToggleIndicator(); }
  void Error(report::Status status) override { slots_->Error(status); }
  void Written() override { slots_->Written(); }
  void Ended(const ModuleOutcome& outcome) override {
    interrupted_.reset();  // the slots have ended, whatever their outcome
    switch (outcome.end) {
      case ModuleOutcome::End::kRefused:
        report_.Report(outcome.status);
        break;
      case ModuleOutcome::End::kNotOpened:
        // The scan found the module there a moment ago; say why it cannot be reached now.
        // The text has no code of its own (a port number such as 101 is no status code),
        // so its line carries EOT whatever number it holds: it is the job's last.
        report_.ReportUncoded(outcome.Text(portName_), report::EndMark::kAlways, true);
        break;
      case ModuleOutcome::End::kStored:
        report_.Report(outcome.status);
        if ((modeFlags_ & mfNoPrompts) == 0) gui_.ShowMessageBox("Download successful!");
        break;
      case ModuleOutcome::End::kFailed:
        break;
    }
    slots_.reset();
  }

 private:
  TProgressForm& form_;
  const report::Reporter& report_;
  Gui& gui_;
  const std::string portName_;
  const std::string modelName_;
  const std::uint16_t modeFlags_;
  std::optional<report::EndingStatus> interrupted_;
  // Defers the window's repaints to the echo waits from the first slot until the run
  // has told its outcome.
  std::optional<ProgressSlotObserver> slots_;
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

  // The scan identified the module there; its row holds what it found.
  PortScanResult identity;
  identity.foundModel = model;
  identity.version = form.Cell(TProgressForm::kVersionColumn, target + 1);
  PoolModulePort port(setup.pool, portName, held);
  RunModuleObserver observer(form, report, gui, portName,
                             identify::ModelName(setup.modelNames, model), setup.modeFlags);
  ServeModule(port, setup.clock, image, identify::ModelName(setup.modelNames, model), identity,
              observer);
  held.CloseWindow();
}
