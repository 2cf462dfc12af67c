// The serial port class: a thin, synchronous wrapper over one COM port. Every read
// and write applies its own timeouts first, so nothing carries over between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/comm_device.h"

namespace serial {
class PortPool;
}

// "Could not open port: " + name + ".  " + the reason for the system's open-failure code.
std::string OpenFailureText(const std::string& name, std::uint32_t code);
// The same failure as a port's row says it: "invalid port", "can't open port; in use",
// "can't open port; " + the device's own reason.
std::string OpenFailureReason(std::uint32_t code);

class TSerial {
 public:
  // Reports a text that has no status code (the open-failure reasons and the
  // configuration message); the pool decides how and on which thread it is shown.
  using ErrorSink = std::function<void(const std::string&)>;

  TSerial() = default;
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;
  ~TSerial() { Close(); }

  void Attach(comm::CommDriver* driver, ErrorSink reportError) {
    driver_ = driver;
    reportError_ = std::move(reportError);
  }

  bool Open(const std::string& name, const std::string& baud, const std::string& parity,
            const std::string& dataBits, const std::string& flow, bool showMessages);
  // The same, also handing back the system code of a failed open. It is set before the
  // object is free again, so a pool entry's caller need not read LastError, which the
  // next owner may already be resetting.
  bool Open(const std::string& name, const std::string& baud, const std::string& parity,
            const std::string& dataBits, const std::string& flow, bool showMessages,
            std::uint32_t& openError);
  void Close();
  void Configure(const std::string& baud, const std::string& parity, const std::string& dataBits,
                 const std::string& flow);
  void SetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                   std::uint32_t readConstant, std::uint32_t writeMultiplier,
                   std::uint32_t writeConstant);
  std::int32_t ReadByte(std::int32_t timeout);
  bool WriteByte(std::uint8_t value, std::int32_t timeout);
  bool WriteBuffer(const void* data, std::int32_t count, std::int32_t timeout);
  std::int32_t ReadBlock(std::int32_t count, std::int32_t timeout);
  // The answer to what was just written is complete `characterTimes` character times
  // after the write: the next read sleeps until then before it looks. Its timeout is
  // unchanged.
  void ExpectAnswer(std::int32_t characterTimes);
  void SetBreak(std::uint8_t state);
  void SetDTR(std::uint8_t state);
  void SetRTS(std::uint8_t state);
  std::uint32_t ModemStatus();

  // Fields, in the class's order. Active is set by Open and cleared by Close; it is
  // atomic, as Reserved is, so that the pool's lock-free read of another entry's flags
  // is well defined.
  std::atomic<bool> Active{false};
  std::string PortName;
  std::unique_ptr<comm::CommDevice> Handle;  // null: INVALID_HANDLE_VALUE
  std::unique_ptr<std::uint8_t[]> RxBuffer;  // 4097 bytes while open
  comm::CommTimeouts Timeouts;
  std::uint32_t LastError = 0;

 private:
  void Escape(std::uint8_t state, std::uint32_t on, std::uint32_t off);
  void Report(const std::string& text);

  // The pool's alone: AcquirePort sets it under the pool lock and clears it once Open
  // returned, whichever way, so no early exit of Open can leave it set.
  friend class serial::PortPool;
  std::atomic<bool> Reserved{false};

  comm::CommDriver* driver_ = nullptr;
  ErrorSink reportError_;
};
