// A clock that moves only when it is waited on: the waits of the code under test take
// no real time and exactly the time they ask for, whatever the machine's load.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace testing_support {

class FakeClock : public Clock {
 public:
  std::uint32_t Now() override { return now_.load(); }
  void Wait(std::int32_t ms) override {
    if (ms > 0) now_ += static_cast<std::uint32_t>(ms);
  }

 private:
  std::atomic<std::uint32_t> now_{0};
};

}  // namespace testing_support
