// The slot transfer: one program slot, packet by packet, each answered by the module.
#include <algorithm>
#include <string>

#include "base/clock.h"
#include "download/download.h"
#include "identify/probe.h"
#include "image/object_image.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "serial/tserial.h"

namespace {

constexpr std::uint32_t kBlinkMs = 25;
constexpr std::int32_t kWriteTimeout = 1000;
constexpr std::int32_t kEchoTimeout = 1000;
constexpr std::int32_t kAnswerTimeout = 40;
// The status byte of a packet the module could not store for good.
constexpr std::int32_t kVerifyFailed = 2;
// A packet's answer: its echo trails the packet by one character, the status byte
// follows the echo, so all of it is in 20 character times after the write.
constexpr std::int32_t kPacketAnswerTimes = static_cast<std::int32_t>(image::kPacketSize) + 2;

bool TakesSlotByte(std::uint8_t model) { return model >= 3 && model <= 6; }

}  // namespace

ProgressSlotObserver::ProgressSlotObserver(TProgressForm& form, const report::Reporter& report,
                                           bool updates)
    : form_(form), report_(report), updates_(updates) {
  form_.DeferRepaints(true);
}

ProgressSlotObserver::~ProgressSlotObserver() { form_.DeferRepaints(false); }

void ProgressSlotObserver::Step(int slot) {
  form_.StepIt(slot);
  if (updates_ && slot >= 0 && slot < TProgressForm::kSlots) {
    report_.Report(report::Status::kSlotProgress,
                   {std::to_string(slot),
                    std::to_string(form_.Slots[static_cast<std::size_t>(slot)].Percent())});
  }
}

void ProgressSlotObserver::Written() { form_.PaintDeferred(); }

void ProgressSlotObserver::ToggleIndicator() { form_.ToggleTXStatus(); }

void ProgressSlotObserver::Error(report::Status status) {
  // The window shows the last packet stored before the error's dialog opens.
  form_.PaintDeferred();
  report_.Report(status);
}

bool DownloadSlot(TSerial& port, Clock& clock, const image::ObjectImage& image, std::uint8_t model,
                  int slot, SlotObserver& observer) {
  // Every slot starts from a freshly reset and identified module; what it says is not
  // needed here, names included.
  std::string deviceName, version, echo;
  std::uint8_t foundModel = 0;
  ProbeModel(port, clock, model, identify::ModelNameList{}, deviceName, version, echo, foundModel);

  if (TakesSlotByte(model)) {
    port.WriteByte(static_cast<std::uint8_t>(slot), kWriteTimeout);
    port.ReadBlock(1, kAnswerTimeout);
  }

  // Never read past the slot's own packets, whatever its count says.
  const std::size_t packets = std::min<std::size_t>(
      image.PacketCount(static_cast<std::size_t>(slot)), image::kPacketsPerSlot);
  bool stored = true;
  std::uint32_t lastToggle = 0;
  for (std::size_t k = 0; k < packets; ++k) {
    const std::uint32_t now = clock.Now();
    if (k == 0 || now - lastToggle >= kBlinkMs) {
      observer.ToggleIndicator();
      lastToggle = now;
    }
    port.WriteBuffer(image.Packet(static_cast<std::size_t>(slot), k),
                     static_cast<std::int32_t>(image::kPacketSize), kWriteTimeout);
    port.ExpectAnswer(kPacketAnswerTimes);
    observer.Written();
    port.ReadBlock(static_cast<std::int32_t>(image::kPacketSize), kEchoTimeout);
    const std::int32_t status = port.ReadByte(kAnswerTimeout);
    if (status == 0) {
      observer.Step(slot);
      continue;
    }
    observer.Error(status == kVerifyFailed ? report::Status::kVerifyFailure
                                           : report::Status::kHardwareFailure);
    stored = false;
    break;
  }

  port.WriteByte(0x00, kWriteTimeout);
  observer.Written();
  return stored;
}
