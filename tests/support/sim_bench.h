// A bench of simulated ports served by a qvsim process, for end-to-end tests.
//
// qvsim --ports DIR [--record DIR] [--no-timing] [--threads N] PORT...
//   PORT    := COMn=DEVICE[,OPTION...]
//   DEVICE  := none | echo | B@M.N | C@1.N | D@1.N | E@1.N/24 | E@1.N/40 | F@1.N/24 | F@1.N/40
//   OPTION  := pty (default) | rfc2217 | nolink
//            | status=S.K=V  (status byte V for packet K of slot S)
//            | nostatus=S.K | noecho=S.K | vanish=S.K  (silent from packet K of slot S on)
// A few threads (--threads, 4 by default) serve the ports between them. It enters each
// port into DIR under its name, prints "ready" on standard output,
// serves until SIGINT or SIGTERM, then removes its entries. With --record, the
// packets a module stored in slot S go to DIR/COMn.slotS (rewritten at each slot's end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class SimBench {
 public:
  explicit SimBench(const std::vector<std::string>& plans,
                    const std::vector<std::string>& options = {});
  ~SimBench();
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;

  const std::string& PortsDir() const { return portsDir_; }
  const std::string& RecordDir() const { return recordDir_; }
  // Ends qvsim; its records are final afterwards.
  void Stop();
  // Kills qvsim at once, as a board loses power or an adapter is pulled: its ptys hang
  // up, its connections drop, its entries stay behind.
  void Kill();
  // Hangs up the pty of `port` under whoever holds it (TIOCVHANGUP), as an adapter pulled
  // out does: every descriptor of it open now fails from then on. False when it could
  // not; it needs root (CanHangUp).
  bool HangUp(const std::string& port) const;
  static bool CanHangUp();
  // The packets the module on `port` stored in slot `slot`, in order (18 bytes each).
  std::vector<std::vector<std::uint8_t>> StoredPackets(const std::string& port, int slot) const;
  bool HasRecord(const std::string& port, int slot) const;

 private:
  std::string root_, portsDir_, recordDir_;
  int pid_ = -1;
};

}  // namespace testing_support
