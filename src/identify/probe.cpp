#include "identify/probe.h"

#include <cstdio>

#include "base/base.h"
#include "identify/model_table.h"
#include "platform/comm_device.h"
#include "report/report.h"
#include "state/program.h"

namespace {

constexpr std::int32_t kWriteTimeout = 1000;
constexpr std::int32_t kAnswerTimeout = 40;
constexpr std::uint8_t kHandshake[3] = {0x51, 0x56, 0x37};  // "QV7"

bool ValidPoolIndex(std::int32_t poolIndex) { return poolIndex >= -3 && poolIndex <= 0; }

// DTR high under a break restarts the module; the break held 50 ms longer with DTR
// low lets it come up and wait for an identification byte.
void ResetPulse(TSerial& port) {
  port.SetDTR(1);
  port.SetBreak(1);
  Delay(2);
  port.SetDTR(0);
  Delay(50);
  port.SetBreak(0);
  Delay(2);
}

// The naming rule: with a product of its own, only the image's model keeps a name.
std::string ModelName(const Program& program, std::uint8_t model) {
  if (program.CustomProduct && model != program.ObjectImage.DeviceType()) return "";
  return program.ModelNames[model];
}

bool LowByteIs(std::int32_t value, std::uint8_t byte) {
  return static_cast<std::uint8_t>(value & 0xFF) == byte;
}

bool ProbeModelB(Program& program, TSerial& port, std::string& deviceName, std::string& version,
                 std::string& echo, std::uint8_t& foundModel) {
  for (std::uint8_t b : kHandshake) {
    port.WriteByte(b, kWriteTimeout);
    if (!LowByteIs(port.ReadByte(kAnswerTimeout), b)) {
      echo = "No";
      return false;
    }
    if (port.ReadByte(kAnswerTimeout) != 256 - b) return false;
  }
  port.WriteByte(0x00, kWriteTimeout);
  port.ReadBlock(1, kAnswerTimeout);
  const std::int32_t x = port.ReadByte(kAnswerTimeout);
  deviceName = ModelName(program, identify::kModelB);
  // The version byte's two hex digits; a missing byte (-1) reads as FFFFFFFF, vF.F.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<std::uint32_t>(x)));
  version = std::string("v") + hex[0] + "." + hex[1];
  foundModel = identify::kModelB;
  return true;
}

bool ProbeModelCtoF(Program& program, TSerial& port, std::uint8_t m, std::string& deviceName,
                    std::string& version, std::string& echo, std::uint8_t& foundModel) {
  const std::uint8_t p = identify::ProbeByte(m);
  port.WriteByte(p, kWriteTimeout);
  if (!LowByteIs(port.ReadByte(kAnswerTimeout), p)) {
    echo = "No";
    return false;
  }
  std::int32_t a = port.ReadByte(kAnswerTimeout);
  const bool suffixed = m == identify::kModelE || m == identify::kModelF;
  // Bit 5 of an E or F answer carries the name suffix, not the version.
  const std::int32_t test = suffixed ? (a & 0xDF) : a;
  if (!identify::InResponseSet(m, static_cast<std::uint8_t>(test & 0xFF))) return false;
  deviceName = ModelName(program, m);
  foundModel = m;
  if (suffixed) {
    if (identify::InResponseSet(m, static_cast<std::uint8_t>(a & 0xFF))) {
      deviceName += "40";
    } else {
      deviceName += "24";
      a &= 0xDF;
    }
  }
  version = "v1." + std::to_string(a - p);
  return true;
}

}  // namespace

bool ProbeModel(Program& program, std::int32_t poolIndex, std::uint8_t model,
                std::string& deviceName, std::string& version, std::string& echo,
                std::uint8_t& foundModel) {
  deviceName.clear();
  version.clear();
  echo = "Yes";
  foundModel = 0;
  if (model < identify::kModelB || model > identify::kModelF) return false;
  if (!ValidPoolIndex(poolIndex)) {
    echo = "No";
    return false;
  }
  TSerial& port = program.Port(poolIndex);
  ResetPulse(port);
  port.ReadBlock(0, 0);
  if (model == identify::kModelB) {
    return ProbeModelB(program, port, deviceName, version, echo, foundModel);
  }
  return ProbeModelCtoF(program, port, model, deviceName, version, echo, foundModel);
}

std::string LoopbackTest(Program& program, std::int32_t poolIndex) {
  if (!ValidPoolIndex(poolIndex)) return "No";
  TSerial& port = program.Port(poolIndex);
  std::string loopback = "No";
  port.SetRTS(0);
  Delay(2);
  if ((port.ModemStatus() & serial::kMsDsrOn) == 0) {
    port.SetRTS(1);
    Delay(2);
    if ((port.ModemStatus() & serial::kMsDsrOn) != 0) loopback = "Yes";
  }
  port.SetRTS(0);
  return loopback;
}
