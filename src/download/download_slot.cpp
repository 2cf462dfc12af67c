// The slot transfer: one program slot, packet by packet, each answered by the module.
#include <algorithm>
#include <string>

#include "download/download.h"
#include "identify/probe.h"
#include "platform/platform.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "state/program.h"

namespace {

constexpr std::uint32_t kBlinkMs = 25;
constexpr std::int32_t kWriteTimeout = 1000;
constexpr std::int32_t kEchoTimeout = 1000;
constexpr std::int32_t kAnswerTimeout = 40;

bool TakesSlotByte(std::uint8_t model) { return model >= 3 && model <= 6; }

}  // namespace

bool DownloadSlot(Program& program, std::uint8_t model, int slot, std::int32_t poolIndex) {
  const image::ObjectImage& image = program.ObjectImage;
  TSerial& port = program.Port(poolIndex);

  // Every slot starts from a freshly reset and identified module; what it says is not
  // needed here.
  std::string deviceName, version, echo;
  std::uint8_t foundModel = 0;
  ProbeModel(program, poolIndex, model, deviceName, version, echo, foundModel);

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
    const std::uint32_t now = platform::TickCount();
    if (k == 0 || now - lastToggle >= kBlinkMs) {
      program.ProgressForm->ToggleTXStatus();
      lastToggle = now;
    }
    port.WriteBuffer(image.Packet(static_cast<std::size_t>(slot), k),
                     static_cast<std::int32_t>(image::kPacketSize), kWriteTimeout);
    port.ReadBlock(static_cast<std::int32_t>(image::kPacketSize), kEchoTimeout);
    const std::int32_t status = port.ReadByte(kAnswerTimeout);
    if (status == 0) {
      program.ProgressForm->StepIt(slot);
      continue;
    }
    ReportError(program, status == 2
                             ? "024-EEPROM verify failure."
                             : "025-Hardware communication failure.  Check serial cable and "
                               "power supply.");
    stored = false;
    break;
  }

  port.WriteByte(0x00, kWriteTimeout);
  return stored;
}
