// The clock the protocol's waits run on: the reset pulse and the loopback settle of the
// probe, the transmit indicator's blink, the last look at a closing window. The parts
// take it as a parameter, so tests run the same waits on a clock of their own.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since some start, wrapping at 2^32.
  virtual std::uint32_t Now() = 0;
  // Returns once at least `ms` milliseconds have passed; at once for 0 or less.
  virtual void Wait(std::int32_t ms) = 0;
};

// The system's tick count; its wait is Delay.
Clock& SystemClock();
