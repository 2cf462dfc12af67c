// Device selection, slot transfer and the download run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "identify/probe.h"
#include "identify/scan.h"
#include "report/status_catalogue.h"

class Clock;
class Gui;
class MainThreadInbox;
class TProgressForm;
class TSerial;

namespace image {
struct ObjectImage;
}
namespace report {
class Reporter;
}
namespace serial {
class PortPool;
}

inline constexpr int kNoTarget = -10;

// What a slot transfer tells as it goes: a packet stored, the transmit indicator's
// blink, and the failure that ends the slot. Written() comes each time a write to the
// module has gone out and the line waits for the answer: the time for slow work.
class SlotObserver {
 public:
  virtual ~SlotObserver() = default;
  virtual void Step(int slot) = 0;
  virtual void ToggleIndicator() = 0;
  virtual void Error(report::Status status) = 0;
  virtual void Written() {}
};

// The observer of a download run: the progress window's bar and indicator, the 112 line
// of each step with `updates`, and the error reported as a status line with its dialog.
// The window is painted in the echo waits (TProgressForm::DeferRepaints) while it lives.
class ProgressSlotObserver : public SlotObserver {
 public:
  ProgressSlotObserver(TProgressForm& form, const report::Reporter& report, bool updates);
  ~ProgressSlotObserver() override;
  ProgressSlotObserver(const ProgressSlotObserver&) = delete;
  ProgressSlotObserver& operator=(const ProgressSlotObserver&) = delete;
  void Step(int slot) override;
  void ToggleIndicator() override;
  void Error(report::Status status) override;
  void Written() override;

 private:
  TProgressForm& form_;
  const report::Reporter& report_;
  bool updates_;
};

// The observer of the run's scan: each port's row of the progress window's grid and its
// 111 line (without the version field for a product of its own, `customProduct`).
class ProgressScanObserver : public ScanObserver {
 public:
  ProgressScanObserver(TProgressForm& form, const report::Reporter& report,
                       const std::vector<std::string>& ports, bool customProduct)
      : form_(form), report_(report), ports_(ports), customProduct_(customProduct) {}
  void ScanStarted() override;
  void PortIgnored(int portIndex) override;
  void PortScanned(int portIndex, const PortScanResult& result) override;
  void ScanEnded() override;

 private:
  TProgressForm& form_;
  const report::Reporter& report_;
  const std::vector<std::string>& ports_;
  bool customProduct_;
};

// What a download run works with: the toolkit, the inbox and the pool the scan uses, the
// clock of the line's waits, the port list and the port asked for ("AUTO" for any), the image, the
// mode flags, the models' names (the image's product names its model) and whether the image names a
// product of its own.
struct DownloadSetup {
  Gui& gui;
  MainThreadInbox& inbox;
  serial::PortPool& pool;
  Clock& clock;
  const std::vector<std::string>& ports;
  std::string requestedPort;
  const image::ObjectImage& image;
  std::uint16_t modeFlags = 0;
  const identify::ModelNameList& modelNames;
  bool customProduct = false;
};

// The version rule of a download: the module's version text ("v" major "." minor) read
// as 10 * major + minor, and whether an image for `model` may go to that version.
std::int32_t VersionNumber(const std::string& versionText);
bool VersionAccepted(std::uint8_t model, const std::string& versionText);
// The status a refused version is reported with (the image's company its part): 021
// naming the company, 022 when the image names none.
report::Status VersionRefusal(const image::ObjectImage& image);

// Which scanned row of `form` receives the image of `model` (named `modelName`): its
// port index, or kNoTarget when there is none or the choice between several was not
// made. `ports` are the form's rows; without prompts several matches end the job.
int SelectDevice(TProgressForm& form, const std::vector<std::string>& ports, std::int32_t model,
                 const std::string& modelName, bool noPrompts, const report::Reporter& report);
// Sends slot `slot` of `image` to the module of `model` on the open `port`; true when
// every packet was stored. The reset and the indicator's blink are timed by `clock`.
bool DownloadSlot(TSerial& port, Clock& clock, const image::ObjectImage& image, std::uint8_t model,
                  int slot, SlotObserver& observer);
// Scans, chooses the target, checks its version and sends the image's slots, shown on
// `form` and reported through `report`.
void RunDownload(const DownloadSetup& setup, TProgressForm& form, const report::Reporter& report);
