/*
 * Runs the exchanges on one open port: ProbeModel restarts the module and tries a single model,
 * LoopbackTest checks whether DSR follows RTS. Model 2 has a three-byte handshake, while models 3
 * to 6 share a one-byte probe whose answer encodes the version. A failed try has two forms that
 * the port scan tells apart: echo "No" ends its tries on the port, whereas false with echo "Yes"
 * lets it go on to the next model.
 */
#include "identify/probe.h"

#include <cstdio>

#include "base/clock.h"
#include "identify/model_table.h"
#include "platform/comm_device.h"
#include "serial/tserial.h"

namespace {

constexpr std::int32_t kWriteTimeout = 1000;
constexpr std::int32_t kAnswerTimeout = 40;
constexpr std::uint8_t kHandshake[3] = {0x51, 0x56, 0x37};  // "QV7"
// An E or F answer's byte without bit 5, the bit that carries the name suffix.
constexpr std::int32_t kWithoutSuffix = 0xDF;

// DTR high under a break restarts the module; the break held 50 ms longer with DTR
// low lets it come up and wait for an identification byte.
void ResetPulse(TSerial& port, Clock& clock) {
  port.SetDTR(1);
  port.SetBreak(1);
  clock.Wait(2);
  port.SetDTR(0);
  clock.Wait(50);
  port.SetBreak(0);
  clock.Wait(2);
}

// A missing byte (-1) has the low byte 0xFF, which differs from every byte whose echo is checked
// here, so it counts as no echo.
bool LowByteIs(std::int32_t value, std::uint8_t byte) {
  return static_cast<std::uint8_t>(value & 0xFF) == byte;
}

bool ProbeModelB(const identify::ModelNameList& names, TSerial& port, std::string& deviceName,
                 std::string& version, std::string& echo, std::uint8_t& foundModel) {
  for (std::uint8_t b : kHandshake) {
    port.WriteByte(b, kWriteTimeout);
    if (!LowByteIs(port.ReadByte(kAnswerTimeout), b)) {
      echo = "No";
      return false;
    }
    // The echo must be followed by the byte's complement to 256: after 0x51 comes 0xAF (256 - 81 =
    // 175). The whole value is compared, so a missing byte fails too, and echo stays "Yes".
    if (port.ReadByte(kAnswerTimeout) != 256 - b) return false;
  }
  port.WriteByte(0x00, kWriteTimeout);
  port.ReadBlock(1, kAnswerTimeout);
  const std::int32_t x = port.ReadByte(kAnswerTimeout);
  deviceName = names[identify::kModelB];
  // The version byte's two hex digits; a missing byte (-1) reads as FFFFFFFF, vF.F.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<std::uint32_t>(x)));
  version = std::string("v") + hex[0] + "." + hex[1];
  foundModel = identify::kModelB;
  return true;
}

bool ProbeModelCtoF(const identify::ModelNameList& names, TSerial& port, std::uint8_t m,
                    std::string& deviceName, std::string& version, std::string& echo,
                    std::uint8_t& foundModel) {
  const std::uint8_t p = identify::ProbeByte(m);
  port.WriteByte(p, kWriteTimeout);
  if (!LowByteIs(port.ReadByte(kAnswerTimeout), p)) {
    echo = "No";
    return false;
  }
  std::int32_t a = port.ReadByte(kAnswerTimeout);
  const bool suffixed = m == identify::kModelE || m == identify::kModelF;
  // Bit 5 of an E or F answer carries the name suffix, not the version.
  const std::int32_t test = suffixed ? (a & kWithoutSuffix) : a;
  // A missing answer tests as 0xFF, or as 0xDF for E and F; neither is in a response set.
  if (!identify::InResponseSet(m, static_cast<std::uint8_t>(test & 0xFF))) return false;
  deviceName = names[m];
  foundModel = m;
  if (suffixed) {
    // The sets of E and F hold no value with bit 5 set, so the unmasked answer tells the suffix:
    // for model 5, 0x53 gives "40" and 0x73 gives "24", both v1.3 once the bit is cleared.
    if (identify::InResponseSet(m, static_cast<std::uint8_t>(a & 0xFF))) {
      deviceName += "40";
    } else {
      deviceName += "24";
      a &= kWithoutSuffix;
    }
  }
  version = "v1." + std::to_string(a - p);
  return true;
}

}  // namespace

identify::ModelNameList identify::ProbeNames(const ModelNameList& modelNames, bool customProduct,
                                             std::uint8_t imageModel) {
  ModelNameList names = modelNames;
  if (customProduct) {
    // Works on a copy, so the caller's names stay. An imageModel outside the table matches no
    // entry and clears them all.
    for (std::size_t m = 0; m < names.size(); ++m)
      if (m != imageModel) names[m].clear();
  }
  return names;
}

bool ProbeModel(TSerial& port, Clock& clock, std::uint8_t model,
                const identify::ModelNameList& names, std::string& deviceName, std::string& version,
                std::string& echo, std::uint8_t& foundModel) {
  // Clears what an earlier try left, since a scan passes the same outputs for model after model.
  // Echo starts as "Yes" and is changed just by a failed echo check.
  deviceName.clear();
  version.clear();
  echo = "Yes";
  foundModel = 0;
  if (model < identify::kModelB || model > identify::kModelF) return false;
  ResetPulse(port, clock);
  port.ReadBlock(0, 0);
  if (model == identify::kModelB) {
    return ProbeModelB(names, port, deviceName, version, echo, foundModel);
  }
  return ProbeModelCtoF(names, port, model, deviceName, version, echo, foundModel);
}

std::string LoopbackTest(TSerial& port, Clock& clock) {
  std::string loopback = "No";
  port.SetRTS(0);
  clock.Wait(2);
  // DSR must be seen off first; a line that is on regardless of RTS would otherwise pass.
  if ((port.ModemStatus() & serial::kMsDsrOn) == 0) {
    port.SetRTS(1);
    clock.Wait(2);
    if ((port.ModemStatus() & serial::kMsDsrOn) != 0) loopback = "Yes";
  }
  port.SetRTS(0);
  return loopback;
}
