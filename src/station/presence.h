// Watch mode's view of one port: waiting for a module, holding a module that has been
// served, and the removal that makes the port wait for the next one.
#pragma once

namespace station {

class PresenceTracker {
 public:
  enum class State { kWaiting, kServed };

  // A served module counts as removed after `missesForRemoval` identifications in a
  // row that nobody answered (one lost answer is not a removal).
  explicit PresenceTracker(int missesForRemoval) : missesForRemoval_(missesForRemoval) {}

  // One periodic identification: whether a module answered. True when the port should
  // now download to it (a module arrived while the port was waiting).
  bool Observe(bool answered) {
    if (state_ == State::kWaiting) return answered;
    misses_ = answered ? 0 : misses_ + 1;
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
