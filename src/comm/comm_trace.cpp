#include "comm/comm_trace.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "comm/port_name.h"

namespace comm {
namespace {

// "> 51 56" or "< AF": the direction, then the bytes in hex.
std::string Bytes(char direction, const void* data, std::uint32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string text(1, direction);
  // One character for the direction and three per byte, a space and two digits: 2 bytes need 7.
  text.reserve(1 + count * 3);
  for (std::uint32_t i = 0; i < count; ++i) {
    text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string Settings(const Dcb& dcb) {
  static const char kParity[] = "NOEMS";
  // The bound keeps the index inside the five letters. 9600 baud, 8 bits, parity 2 and stop bits 0
  // read "9600 8E1".
  const char parity = dcb.Parity < 5 ? kParity[dcb.Parity] : '?';
  const char* stop = dcb.StopBits == 0 ? "1" : dcb.StopBits == 1 ? "1.5" : "2";
  return std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) + parity + stop;
}

const char* Escape(std::uint32_t function) {
  switch (function) {
    case kSetRts:
      return "rts on";
    case kClrRts:
      return "rts off";
    case kSetDtr:
      return "dtr on";
    case kClrDtr:
      return "dtr off";
    case kSetBreak:
      return "break on";
    case kClrBreak:
      return "break off";
    default:
      return "escape ?";
  }
}

class TracedDevice : public CommDevice {
 public:
  TracedDevice(std::unique_ptr<CommDevice> inner, std::string portName, TraceOutput output)
      : inner_(std::move(inner)), port_(std::move(portName)), out_(std::move(output)) {}
  ~TracedDevice() override {
    // The inner device is destroyed first, so the close line appears only after its teardown has
    // finished.
    inner_.reset();
    Line("close");
  }

  void Line(const std::string& event, bool ok = true) {
    TraceLine(out_, port_, ok ? event : event + " (failed)");
  }

  bool GetCommState(Dcb& dcb) override { return inner_->GetCommState(dcb); }
  bool SetCommState(const Dcb& dcb) override {
    const bool ok = inner_->SetCommState(dcb);
    Line("settings " + Settings(dcb), ok);
    return ok;
  }
  bool SetCommTimeouts(const CommTimeouts& timeouts) override {
    return inner_->SetCommTimeouts(timeouts);
  }
  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                const Deadline& deadline) override {
    const bool ok = inner_->ReadFile(data, count, got, deadline);
    if (got > 0) {
      Line(Bytes('<', data, got), ok);
    } else if (count > 0) {
      Line("< nothing (" + std::to_string(count) + " wanted)", ok);
    }
    return ok;
  }
  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    const bool ok = inner_->WriteFile(data, count, written);
    Line(Bytes('>', data, count), ok && written == count);
    return ok;
  }
  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    return inner_->ClearCommError(errors, inQueue);
  }
  bool EscapeCommFunction(std::uint32_t function) override {
    const bool ok = inner_->EscapeCommFunction(function);
    Line(Escape(function), ok);
    return ok;
  }
  bool GetCommModemStatus(std::uint32_t& status) override {
    const bool ok = inner_->GetCommModemStatus(status);
    auto bit = [&](std::uint32_t mask) { return (status & mask) != 0 ? "on" : "off"; };
    Line(std::string("modem cts ") + bit(kMsCtsOn) + " dsr " + bit(kMsDsrOn) + " ri " +
             bit(kMsRingOn) + " cd " + bit(kMsRlsdOn),
         ok);
    return ok;
  }
  void AnswerDue(std::uint32_t characterTimes) override { inner_->AnswerDue(characterTimes); }

 private:
  std::unique_ptr<CommDevice> inner_;
  std::string port_;
  TraceOutput out_;
};

}  // namespace

void TraceLine(const TraceOutput& output, const std::string& portName, const std::string& event) {
  // Padding to ten columns, the width of the largest 32-bit value, keeps the port names aligned.
  char tick[16];
  std::snprintf(tick, sizeof tick, "%10lu", static_cast<unsigned long>(output.tick()));
  output.write(std::string(tick) + " " + portName + " " + event + "\n");
}

std::unique_ptr<CommDevice> TraceCommDevice(std::unique_ptr<CommDevice> inner,
                                            const std::string& portName, const std::string& where,
                                            TraceOutput output) {
  // Held by its own type because Line is not part of CommDevice.
  auto traced = std::make_unique<TracedDevice>(std::move(inner), portName, std::move(output));
  traced->Line("open " + where);
  return traced;
}

std::unique_ptr<CommDevice> TraceOpened(std::unique_ptr<CommDevice> device,
                                        const std::string& portName, const std::string& where,
                                        std::uint32_t error, TraceOutput output) {
  if (!device) {
    TraceLine(output, portName, "open " + where + " (failed, error " + std::to_string(error) + ")");
    return nullptr;
  }
  return TraceCommDevice(std::move(device), portName, where, std::move(output));
}

bool TraceNamed(const char* setting, const std::string& portName) {
  if (setting == nullptr) return false;
  const std::string wanted = Lower(portName);
  const std::string all = setting;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find_first_of(", \t", at);
    const std::string name = Lower(all.substr(at, end == std::string::npos ? end : end - at));
    if (!name.empty() && (name == "*" || name == wanted)) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace comm
