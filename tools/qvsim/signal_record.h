// The line changes a host makes on an RFC 2217 port, each with the moment it reached the
// server (the kernel's receive stamp, so a serving thread that reads late does not
// shorten or stretch what it measures). With --record DIR they go to DIR/COMn.lines,
// one change a line: the milliseconds (three decimals) and the change, e.g.
// "1734771005123.456 dtr on". Pulse widths are the differences of those times.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qvsim {

class SignalRecord {
 public:
  // An empty `dir` records nothing.
  SignalRecord(const std::string& dir, const std::string& port);
  ~SignalRecord();
  SignalRecord(const SignalRecord&) = delete;
  SignalRecord& operator=(const SignalRecord&) = delete;

  // A SET-CONTROL value that changes DTR, RTS or break; others are not line changes.
  void Add(double stampMs, std::uint8_t controlValue);
  bool Active() const { return file_ != nullptr; }
  // How much one receive may take while recording: one SET-CONTROL command (IAC SB
  // COM-PORT-OPTION SET-CONTROL value IAC SE). A receive that took several segments at
  // once would give all of them the last one's stamp, and a pulse read late would
  // measure 0 ms; a receive of one command keeps its segment's own stamp.
  static constexpr std::size_t kReceiveChunk = 7;

 private:
  std::FILE* file_ = nullptr;
};

// Asks the kernel to stamp what arrives on the socket.
void EnableReceiveStamps(int fd);
// recv(MSG_DONTWAIT) that also gives the arrival stamp of the bytes (ms on the system
// clock); `stampMs` is the time of the call where the kernel gave none.
ssize_t ReceiveStamped(int fd, void* buffer, std::size_t size, double& stampMs);

}  // namespace qvsim
