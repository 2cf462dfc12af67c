#include "comm/timeouts_in_effect.h"

namespace comm {
std::optional<CommTimeouts> TimeoutsInEffect::ForWrite() const {
  if (!applied_) return set_;
  CommTimeouts next = *applied_;
  next.WriteTotalTimeoutMultiplier = set_.WriteTotalTimeoutMultiplier;
  next.WriteTotalTimeoutConstant = set_.WriteTotalTimeoutConstant;
  if (next == *applied_) return std::nullopt;
  return next;
}

std::optional<CommTimeouts> TimeoutsInEffect::ForRead(const Deadline& deadline) const {
  CommTimeouts next = applied_ ? *applied_ : set_;
  next.ReadIntervalTimeout = deadline.kind == Deadline::Kind::kNow ? kMaxDword : 0;
  next.ReadTotalTimeoutMultiplier = 0;
  next.ReadTotalTimeoutConstant =
      deadline.kind == Deadline::Kind::kWithin
          ? static_cast<std::uint32_t>(deadline.ms < kMaxDword - 1 ? deadline.ms : kMaxDword - 1)
          : 0;
  if (applied_ && next == *applied_) return std::nullopt;
  return next;
}

}  // namespace comm
