// An in-process serial line for protocol tests: the program's port on one side, a
// scripted peer (a fake module, an echo plug, nothing) on the other, and a log of
// every call with its tick so that order and timing can be checked exactly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "comm/comm_device.h"

namespace testing_support {

class ScriptedLine;

// The far end of the line. Called on the thread that drives the port.
class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // Bytes the host wrote; answer with line.Feed(...).
  virtual void OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) {
    (void)bytes;
    (void)line;
  }
  // EscapeCommFunction: kSetDtr, kClrBreak, ...
  virtual void OnEscape(std::uint32_t function, ScriptedLine& line) {
    (void)function;
    (void)line;
  }
  // The modem-status word the host reads.
  virtual std::uint32_t ModemStatus(ScriptedLine& line) {
    (void)line;
    return 0;
  }
  // The host closed the port.
  virtual void OnClose() {}
};

// Echoes every byte, answers nothing: a plug that ties the data lines.
class EchoPlug : public LinePeer {
 public:
  void OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) override;
};

struct PortEvent {
  std::uint32_t tick = 0;  // the line's clock when the call was made
  std::string
      what;  // "write", "read", "escape", "timeouts", "getstate", "setstate", "clear", "modem",
             // "answer" (value: the character times an answer is due after its write)
  std::vector<std::uint8_t> data;  // bytes written or read
  std::uint32_t value = 0;         // escape function, bytes asked for, modem word ...
  comm::CommTimeouts timeouts{};
  comm::Dcb dcb{};
};

class ScriptedLine : public comm::CommDevice {
 public:
  // With a `clock`, the line runs on it: a read that finds too few bytes waits its
  // timeout on the clock and returns what is there, since every peer here answers
  // while the host's call is still in progress; without one it waits in real time.
  ScriptedLine(std::shared_ptr<LinePeer> peer, std::function<void()> onClose,
               Clock* clock = nullptr);
  ~ScriptedLine() override;

  // Bytes that arrive for the host to read.
  void Feed(const std::vector<std::uint8_t>& bytes);
  void Feed(std::uint8_t byte) { Feed(std::vector<std::uint8_t>{byte}); }

  std::vector<PortEvent> Events();
  void Closed();                   // the port's handle was closed
  bool failGetCommState = false;   // GetCommState fails (for the configuration message)
  int getCommStateSuccesses = -1;  // when >= 0: GetCommState succeeds this often, then fails
  comm::Dcb state{};               // what GetCommState reports

  bool GetCommState(comm::Dcb& dcb) override;
  bool SetCommState(const comm::Dcb& dcb) override;
  bool SetCommTimeouts(const comm::CommTimeouts& timeouts) override;
  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                const comm::Deadline& deadline) override;
  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override;
  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override;
  bool EscapeCommFunction(std::uint32_t function) override;
  bool GetCommModemStatus(std::uint32_t& status) override;
  void AnswerDue(std::uint32_t characterTimes) override;

 private:
  void Log(PortEvent event);
  std::shared_ptr<LinePeer> peer_;
  std::function<void()> onClose_;
  Clock* clock_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::uint8_t> input_;
  comm::CommTimeouts timeouts_{};
  std::vector<PortEvent> events_;
};

// Ports by name: a peer, or an open error code. A port can be open once at a time
// (a second open fails with 5, as an exclusive open does).
class ScriptedDriver : public comm::CommDriver {
 public:
  void Attach(const std::string& name, std::shared_ptr<LinePeer> peer);
  void Fail(const std::string& name, std::uint32_t error);
  // The line last opened on `name` (null if never opened). Stays valid after close.
  std::shared_ptr<ScriptedLine> Line(const std::string& name);
  int OpenCount(const std::string& name);
  bool failGetCommState = false;   // lines opened from now on fail GetCommState
  int getCommStateSuccesses = -1;  // lines opened from now on: see ScriptedLine
  Clock* clock = nullptr;          // lines opened from now on run on it (see ScriptedLine)

  std::unique_ptr<comm::CommDevice> Open(const std::string& name, std::uint32_t& error) override;

 private:
  struct Entry {
    std::shared_ptr<LinePeer> peer;
    std::uint32_t error = comm::kErrorFileNotFound;
    bool open = false;
    int opens = 0;
    std::shared_ptr<ScriptedLine> last;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> ports_;
};

}  // namespace testing_support
