// The clock the protocol's waits run on: the reset pulse and the loopback settle of the
// probe, the transmit indicator's blink, the last look at a closing window. The parts
// take it as a parameter, so tests run the same waits on a clock of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A request to stop that ends a pause at once (the station's first Ctrl+C ends its idle
// waits between identifications), from any thread.
class StopRequest {
 public:
  void Request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
    }
    requestedNow_.notify_all();
  }
  bool Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }
  // Blocks until the request or until `ms` of real time have passed; whether it came.
  bool AwaitFor(std::int32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    requestedNow_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                           [this] { return requested_; });
    return requested_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable requestedNow_;
  bool requested_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since some start, wrapping at 2^32.
  virtual std::uint32_t Now() = 0;
  // Returns once at least `ms` milliseconds have passed; at once for 0 or less.
  virtual void Wait(std::int32_t ms) = 0;
  // A pause of `ms` that ends early once `stop` is requested; false when it was. A clock
  // whose waits take no real time (a test's) has nothing to end early.
  virtual bool Pause(std::int32_t ms, StopRequest& stop) {
    if (stop.Requested()) return false;
    Wait(ms);
    return !stop.Requested();
  }
};

// The system's tick count; its wait is Delay.
Clock& SystemClock();
