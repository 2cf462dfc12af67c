#include "serial/tserial.h"

#include <algorithm>
#include <cstdint>

#include "base/base.h"
#include "comm/port_name.h"

namespace {

constexpr std::size_t kRxBufferSize = 4097;
constexpr std::int32_t kMaxBlock = 4096;
// A drain takes what is pending; a device that delivers faster than it is drained (a
// network server flooding the connection) would otherwise hold it for ever. A 9600-baud
// line brings about 1 KiB a second, far below this.
constexpr std::int32_t kMaxDrain = 16 * kMaxBlock;

}  // namespace

std::string OpenFailureText(const std::string& name, std::uint32_t code) {
  std::string reason;
  switch (code) {
    case comm::kErrorFileNotFound:
      reason = "This port does not exist or is not configured properly.";
      break;
    case comm::kErrorAccessDenied:
      reason = "Access Denied.\r\nThis port may already be in use by another device.";
      break;
    default: {
      // A failure the device could name (an application code) says what it was.
      const std::string text = comm::ApplicationCodeText(code);
      reason = text.empty() ? "Reason is unknown." : text + ".";
    }
  }
  return "Could not open port: " + name + ".  " + reason;
}

std::string OpenFailureReason(std::uint32_t code) {
  const std::string reason = comm::ApplicationCodeText(code);
  return code == comm::kErrorFileNotFound   ? "invalid port"
         : code == comm::kErrorAccessDenied ? "can't open port; in use"
         : reason.empty()                   ? "can't open port"
                                            : "can't open port; " + reason;
}

bool TSerial::Open(const std::string& name, const std::string& baud, const std::string& parity,
                   const std::string& dataBits, const std::string& flow, bool showMessages) {
  std::uint32_t openError = 0;
  return Open(name, baud, parity, dataBits, flow, showMessages, openError);
}

bool TSerial::Open(const std::string& name, const std::string& baud, const std::string& parity,
                   const std::string& dataBits, const std::string& flow, bool showMessages,
                   std::uint32_t& openError) {
  LastError = 0;
  openError = 0;
  if (Active) return false;
  if (name.size() > comm::kComNameMaxLength) return false;

  std::uint32_t error = 0;
  Handle = driver_ ? driver_->Open(name, error) : nullptr;
  if (!Handle) {
    LastError = error;
    openError = error;
    if (showMessages) Report(OpenFailureText(name, error));
    return false;
  }

  comm::Dcb probe;
  if (!Handle->GetCommState(probe)) {
    if (showMessages) Report("Unable to build data control block for serial port.");
    Handle.reset();
    return false;
  }

  // The buffer and the name are in place before the object counts as open, so an
  // open object always has both.
  RxBuffer = std::make_unique<std::uint8_t[]>(kRxBufferSize);
  PortName = name;
  Active = true;
  Configure(baud, parity, dataBits, flow);
  SetTimeouts(0, 0, 0, 0, 0);
  return true;
}

void TSerial::Close() {
  if (!Active) return;
  Handle.reset();
  PortName.clear();
  RxBuffer.reset();
  // Last: from here on another thread may take this object from the pool.
  Active = false;
}

void TSerial::Configure(const std::string& baud, const std::string& parity,
                        const std::string& dataBits, const std::string& flow) {
  (void)flow;  // flow control is always off
  if (!Active) return;
  comm::Dcb dcb;
  if (!Handle->GetCommState(dcb)) {
    Report("Unable to set configuration on serial port.");
    return;
  }
  dcb.BaudRate = static_cast<std::uint32_t>(LeadingNumber(baud));
  dcb.ByteSize = static_cast<std::uint8_t>(LeadingNumber(dataBits) & 0xFF);
  dcb.Parity = parity == "None" ? 0 : 2;
  dcb.StopBits = 0;
  dcb.Flags = 0;
  Handle->SetCommState(dcb);
  SetDTR(0);
  SetRTS(0);
}

void TSerial::SetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                          std::uint32_t readConstant, std::uint32_t writeMultiplier,
                          std::uint32_t writeConstant) {
  Timeouts.ReadIntervalTimeout = readInterval;
  Timeouts.ReadTotalTimeoutMultiplier = readMultiplier;
  Timeouts.ReadTotalTimeoutConstant = readConstant;
  Timeouts.WriteTotalTimeoutMultiplier = writeMultiplier;
  Timeouts.WriteTotalTimeoutConstant = writeConstant;
  if (Handle) Handle->SetCommTimeouts(Timeouts);
}

std::int32_t TSerial::ReadByte(std::int32_t timeout) {
  if (!Active) return 1000;
  SetTimeouts(0, 0, static_cast<std::uint32_t>(timeout), 0, 0);
  std::uint8_t value = 0;
  std::uint32_t got = 0;
  if (!Handle->ReadFile(&value, 1, got, comm::ReadDeadlineFor(Timeouts, 1)) || got == 0) {
    return -1;
  }
  return value;
}

bool TSerial::WriteByte(std::uint8_t value, std::int32_t timeout) {
  if (!Active) return false;
  SetTimeouts(0, 0, 0, 0, static_cast<std::uint32_t>(timeout));
  std::uint32_t written = 0;
  return Handle->WriteFile(&value, 1, written);
}

bool TSerial::WriteBuffer(const void* data, std::int32_t count, std::int32_t timeout) {
  if (!Active) return false;
  SetTimeouts(0, 0, 0, 0, static_cast<std::uint32_t>(timeout));
  // A negative count would be taken by the system as a vast length and read far past
  // the caller's data; it writes nothing instead.
  const std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  std::uint32_t written = 0;
  return Handle->WriteFile(data, n, written);
}

std::int32_t TSerial::ReadBlock(std::int32_t count, std::int32_t timeout) {
  if (!Active) return -1;
  if (count >= 1 && count <= kMaxBlock) {
    SetTimeouts(0, 0, static_cast<std::uint32_t>(timeout), 0, 0);
    std::uint32_t got = 0;
    const auto n = static_cast<std::uint32_t>(count);
    if (!Handle->ReadFile(RxBuffer.get(), n, got, comm::ReadDeadlineFor(Timeouts, n))) got = 0;
    return static_cast<std::int32_t>(got);
  }
  SetTimeouts(comm::kMaxDword, 0, 0, 0, 0);
  std::int32_t total = 0;
  for (;;) {
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    Handle->ClearCommError(errors, queued);
    LastError = errors;
    if (queued == 0) break;
    const std::int32_t ask =
        Min(static_cast<std::int32_t>(std::min<std::uint32_t>(queued, INT32_MAX)), kMaxBlock);
    std::uint32_t got = 0;
    if (!Handle->ReadFile(RxBuffer.get(), static_cast<std::uint32_t>(ask), got,
                          comm::Deadline::Now())) {
      got = 0;
    }
    // A device that counts bytes it then cannot deliver would keep the drain
    // spinning for ever; a read that brings nothing ends it.
    if (got == 0) break;
    total += static_cast<std::int32_t>(got);
    if (total >= kMaxDrain) break;
  }
  return total;
}

void TSerial::ExpectAnswer(std::int32_t characterTimes) {
  if (!Active || characterTimes <= 0) return;
  Handle->AnswerDue(static_cast<std::uint32_t>(characterTimes));
}

void TSerial::SetBreak(std::uint8_t state) { Escape(state, comm::kSetBreak, comm::kClrBreak); }
void TSerial::SetDTR(std::uint8_t state) { Escape(state, comm::kSetDtr, comm::kClrDtr); }
void TSerial::SetRTS(std::uint8_t state) { Escape(state, comm::kSetRts, comm::kClrRts); }

void TSerial::Escape(std::uint8_t state, std::uint32_t on, std::uint32_t off) {
  if (!Active) return;
  if (state == 1) Handle->EscapeCommFunction(on);
  if (state == 0) Handle->EscapeCommFunction(off);
}

std::uint32_t TSerial::ModemStatus() {
  if (!Active) return 0;
  std::uint32_t status = 0;
  if (!Handle->GetCommModemStatus(status)) return 0;
  return status;
}

void TSerial::Report(const std::string& text) {
  if (reportError_) reportError_(text);
}
