// The COMMTIMEOUTS of a port's handle: those last set, and those in effect. Each change
// in effect is a request to the driver (under Wine two round trips to its server), and
// a packet's exchange sets three sets (the write's, the echo's, the status byte's), so
// a set takes effect only where it counts, and only when it differs from the one in
// effect: a write needs the write values last set, a read the read values its deadline
// maps to.
#pragma once

#include <optional>

#include "comm/comm_device.h"

namespace comm {

class TimeoutsInEffect {
 public:
  // SetCommTimeouts: the set a later write follows.
  void Set(const CommTimeouts& timeouts) { set_ = timeouts; }
  // Before a write: the write values last set beside the read values in effect (all of
  // the set while nothing is in effect); nothing when those are in effect already.
  std::optional<CommTimeouts> ForWrite() const;
  // Before a read by `deadline`: the read values it maps to (ReadInterval MAXDWORD for
  // Now, the total constant for Within, all 0 for Unbounded) beside the write values in
  // effect; nothing when those are in effect already.
  std::optional<CommTimeouts> ForRead(const Deadline& deadline) const;
  // The set the handle holds from now on.
  void Applied(const CommTimeouts& timeouts) { applied_ = timeouts; }

 private:
  CommTimeouts set_{};
  std::optional<CommTimeouts> applied_;
};

}  // namespace comm
