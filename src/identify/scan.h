// The parallel port scan: one identification thread per port of the list, at most four
// at once, each publishing its result on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "identify/probe.h"
#include "serial/port_pool.h"

class Clock;
class Gui;
class MainThreadInbox;

// The scan's four slots, 1 .. 4, each a bit of PortScan::BusyMask (index 0: no slot).
inline constexpr int kScanSlots = 4;
inline constexpr std::uint32_t ScanSlotMask[kScanSlots + 1] = {0, 1, 2, 4, 8};
inline constexpr std::uint32_t kAllScanSlots = 0x0F;

// What the identification found on one port: the device name and version of a
// recognised module, the loopback and echo answers, and the model (0 for none). An
// empty field is a question the port never answered; a port that could not be opened
// says why in deviceName.
struct PortScanResult {
  std::string deviceName;
  std::string version;
  std::string loopback;
  std::string echo;
  std::uint8_t foundModel = 0;
};

// What a scan tells as it goes, on the main thread: its start and end, each port it
// leaves out, and each port's result, in the order the results arrive.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void ScanStarted() = 0;
  virtual void PortIgnored(int portIndex) = 0;
  virtual void PortScanned(int portIndex, const PortScanResult& result) = 0;
  virtual void ScanEnded() = 0;
};

// What a scan works with: the toolkit whose messages it pumps while it waits, the inbox
// its threads post to, the pool they borrow ports from, the clock of the probes' waits,
// the ports to scan (only `requestedPort` unless it is "AUTO"), the names the probe
// gives the models, and the model probed first.
struct ScanSetup {
  Gui& gui;
  MainThreadInbox& inbox;
  serial::PortPool& pool;
  Clock& clock;
  const std::vector<std::string>& ports;
  std::string requestedPort;
  identify::ModelNameList names;
  std::uint8_t targetModel = 0;
};

// The probe order for a target: 2 to 6, with the target first and 2 in its place.
// A target without an exchange (0, 1, above 6) leaves the plain order.
std::array<std::uint8_t, 5> ProbeOrder(std::uint8_t targetModel);

// One scan. Run probes every port to be scanned and returns when all results have been
// told and the threads have ended. Main thread only.
class PortScan {
 public:
  PortScan(const ScanSetup& setup, ScanObserver& observer) : setup_(setup), observer_(observer) {}
  PortScan(const PortScan&) = delete;
  PortScan& operator=(const PortScan&) = delete;

  void Run();
  // The scan slots in use (ScanSlotMask bits).
  std::uint32_t BusyMask() const { return busyMask_; }

 private:
  friend class TIdentificationThread;
  void PumpOnce();

  const ScanSetup& setup_;
  ScanObserver& observer_;
  std::uint32_t busyMask_ = 0;  // main thread only
  bool allStarted_ = false;     // main thread only: no port is left to start
};

// The scan of `setup` told to `observer`.
void ScanPorts(const ScanSetup& setup, ScanObserver& observer);

// One port's identification. Created by the scan on the main thread, which owns it;
// Start runs it on a thread of its own, and destroying the object joins that thread.
class TIdentificationThread : public std::enable_shared_from_this<TIdentificationThread> {
 public:
  TIdentificationThread(PortScan& scan, std::int32_t scanSlot, std::int32_t portIndex);
  ~TIdentificationThread();
  void Start();
  TIdentificationThread(const TIdentificationThread&) = delete;
  TIdentificationThread& operator=(const TIdentificationThread&) = delete;

  std::int32_t ScanSlot;
  std::int32_t PortIndex;
  serial::PoolIndex PoolIndex = serial::kNoPort;
  PortScanResult Result;

 private:
  // On the thread: Execute, then post ShowResult for `self` (the weak pointer Start took).
  void Run(std::weak_ptr<TIdentificationThread> self);
  void Execute();     // on the thread
  void ShowResult();  // on the main thread

  PortScan& scan_;
  bool shown_ = false;   // main thread only
  std::jthread thread_;  // last: started once every other member is in place
};
