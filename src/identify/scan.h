// The parallel port scan: one identification thread per port of PortList, at most four
// at once, each publishing its result on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "serial/port_pool.h"

struct Program;

// The scan's four slots, 1 .. 4, each a bit of Program::BusyMask (index 0: no slot).
inline constexpr int kScanSlots = 4;
inline constexpr std::uint32_t ScanSlotMask[kScanSlots + 1] = {0, 1, 2, 4, 8};
inline constexpr std::uint32_t kAllScanSlots = 0x0F;

// Probes every port to be scanned and returns when all results have been shown and the
// threads have ended. Main thread only; the progress window's grid receives the rows.
void ScanPorts(Program& program, std::uint8_t targetModel);

// The probe order for a target: 2 to 6, with the target first and 2 in its place.
// A target without an exchange (0, 1, above 6) leaves the plain order.
std::array<std::uint8_t, 5> ProbeOrder(std::uint8_t targetModel);

// One port's identification. Created by the scan on the main thread, which owns it;
// Start runs it on a thread of its own, and destroying the object joins that thread.
class TIdentificationThread : public std::enable_shared_from_this<TIdentificationThread> {
 public:
  TIdentificationThread(Program& program, std::int32_t scanSlot, std::int32_t portIndex,
                        std::uint8_t targetModel);
  ~TIdentificationThread();
  void Start();
  TIdentificationThread(const TIdentificationThread&) = delete;
  TIdentificationThread& operator=(const TIdentificationThread&) = delete;

  std::int32_t ScanSlot;
  std::int32_t PortIndex;
  std::uint8_t TargetModel;
  serial::PoolIndex PoolIndex = serial::kNoPort;
  std::string DeviceName;
  std::string Version;
  std::string Loopback;
  std::string Echo;
  std::uint8_t FoundModel = 0;

 private:
  // On the thread: Execute, then post ShowResult for `self` (the weak pointer Start took).
  void Run(std::weak_ptr<TIdentificationThread> self);
  void Execute();     // on the thread
  void ShowResult();  // on the main thread

  Program& program_;
  bool shown_ = false;   // main thread only
  std::jthread thread_;  // last: started once every other member is in place
};
