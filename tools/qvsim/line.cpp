/*
 * Carries bytes and signal changes between host and module on a clock the caller supplies.
 * FromHost and SetSignal queue events with a due time; Advance works through both queues in time
 * order and gives arrived events to Apply, which queues the module's answers. `now` must not run
 * backwards, because the queues are not sorted.
 */
#include "qvsim/line.h"

#include <algorithm>

namespace qvsim {

void Line::FromHost(std::uint8_t byte, double now) {
  // With a byteMs_ of 2, two bytes given at time 0 are due at 2 and 4; after an idle spell the
  // count starts from `now`.
  inFree_ = std::max(now, inFree_) + byteMs_;
  fromHost_.push_back({inFree_, true, byte, Signal::kNone, false, 0});
}

void Line::SetSignal(Signal signal, bool on, int tag, double now) {
  fromHost_.push_back({std::max(now, inFree_), false, 0, signal, on, tag});
}

void Line::PurgeFromHost() {
  // Signals stay queued, as their tags still have to come out in appliedTags.
  std::deque<Event> kept;
  for (const Event& e : fromHost_)
    if (!e.isByte) kept.push_back(e);
  fromHost_.swap(kept);
}

void Line::Apply(const Event& e, Output& out) {
  if (e.isByte) {
    for (std::uint8_t b : module_.Receive(e.byte, e.due)) {
      outFree_ = std::max(e.due, outFree_) + byteMs_;
      toHost_.push_back({outFree_, b});
    }
    return;
  }
  switch (e.signal) {
    case Signal::kNone:
      break;
    case Signal::kRts:
      module_.SetRts(e.on);
      break;
    case Signal::kDtr:
      module_.SetDtr(e.on);
      break;
    case Signal::kBreak:
      if (module_.SetBreak(e.on)) {
        // The module restarted: what it was still sending is gone.
        toHost_.clear();
        out.restarted = true;
      }
      break;
  }
  out.appliedTags.push_back(e.tag);
}

Line::Output Line::Advance(double now) {
  Output out;
  for (;;) {
    const double in =
        fromHost_.empty() ? std::numeric_limits<double>::infinity() : fromHost_.front().due;
    const double outDue =
        toHost_.empty() ? std::numeric_limits<double>::infinity() : toHost_.front().due;
    if (std::min(in, outDue) > now) break;
    // On a tie the host's byte leaves first, before a restart at that moment could clear it.
    if (outDue <= in) {
      out.bytes.push_back(toHost_.front().byte);
      toHost_.pop_front();
    } else {
      const Event e = fromHost_.front();
      fromHost_.pop_front();
      Apply(e, out);
    }
  }
  return out;
}

double Line::NextDue() const {
  double due = std::numeric_limits<double>::infinity();
  if (!fromHost_.empty()) due = fromHost_.front().due;
  if (!toHost_.empty()) due = std::min(due, toHost_.front().due);
  return due;
}

void Line::HostClosed() {
  Output ignored;
  while (!fromHost_.empty()) {
    const Event e = fromHost_.front();
    fromHost_.pop_front();
    Apply(e, ignored);
  }
  toHost_.clear();
  module_.HostClosed();
  inFree_ = outFree_ = 0;
}

}  // namespace qvsim
