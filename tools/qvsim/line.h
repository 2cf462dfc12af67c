// The serial line between the host and the module, with the line's timing: a byte
// takes its ten bit times in each direction, the module sees a byte only once it has
// fully arrived, and what it sends goes out one byte after the other.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "qvsim/module.h"

namespace qvsim {

// 10 bits (start, 8 data, stop) at 9600 baud.
inline constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;

// kNone changes nothing: a question about a signal, answered in order.
enum class Signal { kNone, kRts, kDtr, kBreak };

class Line {
 public:
  // byteMs 0: no line timing.
  Line(Module& module, double byteMs) : module_(module), byteMs_(byteMs) {}

  // Work from the host, at time `now`; signals act in order with the bytes before them.
  void FromHost(std::uint8_t byte, double now);
  void SetSignal(Signal signal, bool on, int tag, double now);
  // Drops what is on its way to the host, or to the module.
  void PurgeToHost() { toHost_.clear(); }
  void PurgeFromHost();

  struct Output {
    std::vector<std::uint8_t> bytes;  // due to the host now, in order
    std::vector<int> appliedTags;     // signal changes that took effect
    bool restarted = false;
  };
  // Runs what is due by `now`.
  Output Advance(double now);
  // When Advance has something to do next; infinity when nothing waits.
  double NextDue() const;
  // The host went away: everything under way reaches the module at once, answers are
  // dropped, and the module sees the port closed.
  void HostClosed();

 private:
  struct Event {
    double due;
    bool isByte;
    std::uint8_t byte;
    Signal signal;
    bool on;
    int tag;
  };
  struct Outgoing {
    double due;
    std::uint8_t byte;
  };
  void Apply(const Event& e, Output& out);

  Module& module_;
  double byteMs_;
  double inFree_ = 0;   // when the host-to-module direction is free again
  double outFree_ = 0;  // when the module-to-host direction is free again
  std::deque<Event> fromHost_;
  std::deque<Outgoing> toHost_;
};

}  // namespace qvsim
