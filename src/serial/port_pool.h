// The pool of four port objects and how a thread borrows one: the scan threads and the
// download run each take an entry, open on one port, and give it back by closing it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "serial/tserial.h"

namespace serial {

// A pool index: -3 .. 0 name an entry (entry i is index -i); kNoPort stands for none.
using PoolIndex = std::int32_t;
inline constexpr PoolIndex kNoPort = -4;
inline constexpr std::size_t kPoolSize = 4;

// Opens `port` on `name` with the settings every borrowed port has: 9600 baud, 8 data
// bits, no parity, one stop bit, no flow control, no messages. `openError` is the
// open's code when it fails.
bool OpenWithPoolSettings(TSerial& port, const std::string& name, std::uint32_t& openError);

class PortPool {
 public:
  PortPool() = default;
  PortPool(const PortPool&) = delete;
  PortPool& operator=(const PortPool&) = delete;

  // Every entry opens its devices through `driver` and reports through `reportError`.
  void Attach(comm::CommDriver* driver, const TSerial::ErrorSink& reportError);

  // The entry named by a pool index (-3 .. 0).
  TSerial& Port(PoolIndex index) { return ports_[static_cast<std::size_t>(-index)]; }

  // Takes the first free entry (in the order 0, -1, -2, -3) and opens it on `name` with
  // the pool's fixed settings. kNoPort when none is free (errorCode 0) or the open
  // failed (errorCode the open's code); the entry is then free again.
  PoolIndex AcquirePort(const std::string& name, std::uint32_t& errorCode);

  // Closes every open entry; only for a caller that knows no other thread holds one.
  void CloseAll();

 private:
  std::array<TSerial, kPoolSize> ports_;
  std::mutex lock_;
};

}  // namespace serial
