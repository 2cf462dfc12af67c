// Watch mode's view of one port: waiting for a module, holding a module that has been
// served, and the removal that makes the port wait for the next one.
#pragma once

#include <cstdint>
#include <system_error>

#include "comm/comm_device.h"

namespace station {

// What one periodic identification saw.
enum class Presence {
  kAnswered,  // a module answered
  kEmpty,     // the port opened and nobody answered, or the port is not there at all
  kUnknown,   // the port could not be opened (another program holds it, it is busy)
};

// A port that could not be opened tells nothing about a module behind it, unless it
// does not exist: a fixture's adapter pulled out with its module, or a port server that
// refuses the connection or cannot be reached (its program ended, the box lost power).
// Otherwise a module whose download broke off as its server went away would be held as
// served forever once the server is back. A server that takes the connection and then
// stays silent (ser2net holding the port for another client) is a port in use.
inline Presence PresenceOfFailedOpen(std::uint32_t error) {
  const auto code = [](std::errc e) { return comm::ErrnoCode(static_cast<int>(e)); };
  const bool absent =
      error == comm::kErrorFileNotFound || error == code(std::errc::connection_refused) ||
      error == code(std::errc::host_unreachable) || error == code(std::errc::network_unreachable);
  return absent ? Presence::kEmpty : Presence::kUnknown;
}

class PresenceTracker {
 public:
  enum class State { kWaiting, kServed };

  // A served module counts as removed after `missesForRemoval` identifications that found
  // the port empty, with no answer between (one lost answer is not a removal). A round
  // that could not open the port neither counts nor breaks the row: a module still
  // plugged in is not served again because another program held its port a while.
  explicit PresenceTracker(int missesForRemoval) : missesForRemoval_(missesForRemoval) {}

  // One periodic identification. True when the port should now download to the module
  // (it arrived while the port was waiting).
  bool Observe(Presence seen) {
    if (state_ == State::kWaiting) return seen == Presence::kAnswered;
    if (seen == Presence::kUnknown) return false;
    misses_ = seen == Presence::kAnswered ? 0 : misses_ + 1;
    if (misses_ >= missesForRemoval_) {
      state_ = State::kWaiting;
      misses_ = 0;
    }
    return false;
  }
  // The module that arrived has been served (stored or failed): it stays until removed.
  void Served() {
    state_ = State::kServed;
    misses_ = 0;
  }
  State state() const { return state_; }

 private:
  int missesForRemoval_;
  int misses_ = 0;
  State state_ = State::kWaiting;
};

}  // namespace station
