#include "identify/scan.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/gui.h"
#include "gui/main_thread_inbox.h"
#include "identify/probe.h"
#include "serial/tserial.h"

namespace {

int LowestFreeSlot(std::uint32_t busyMask) {
  for (int s = 1; s <= kScanSlots; ++s) {
    if ((busyMask & ScanSlotMask[s]) == 0) return s;
  }
  return 0;
}

}  // namespace

std::array<std::uint8_t, 5> ProbeOrder(std::uint8_t targetModel) {
  std::array<std::uint8_t, 5> order{2, 3, 4, 5, 6};
  if (targetModel >= 3 && targetModel <= 6) {
    order[static_cast<std::size_t>(targetModel - 2)] = 2;
    order[0] = targetModel;
  }
  return order;
}

PortScanResult IdentifyPort(TSerial& port, Clock& clock, std::uint8_t targetModel,
                            const identify::ModelNameList& names) {
  PortScanResult found;
  found.loopback = LoopbackTest(port, clock);
  for (std::uint8_t model : ProbeOrder(targetModel)) {
    const bool answered = ProbeModel(port, clock, model, names, found.deviceName, found.version,
                                     found.echo, found.foundModel);
    if (answered || found.echo != "Yes") break;
  }
  return found;
}

// Lets finished threads publish: blocks until a window message or a result arrives,
// then runs what came. The main thread never spins while it waits.
void PortScan::PumpOnce() {
  setup_.gui.WaitForMessages(setup_.inbox);
  setup_.inbox.RunPending();
  setup_.gui.ProcessMessages();
}

void PortScan::Run() {
  // The scan owns its threads: each object lives until the scan ends, and dropping the
  // list joins every thread, so none outlives the scan.
  std::vector<std::shared_ptr<TIdentificationThread>> threads;

  observer_.ScanStarted();
  setup_.gui.SetCursor(Cursor::Hourglass);

  const std::size_t ports = setup_.ports.size();
  for (std::size_t i = 0; i < ports; ++i) {
    if (setup_.requestedPort != "AUTO" && setup_.ports[i] != setup_.requestedPort) {
      observer_.PortIgnored(static_cast<int>(i));
      continue;
    }
    while ((busyMask_ & kAllScanSlots) == kAllScanSlots) PumpOnce();
    const int slot = LowestFreeSlot(busyMask_);
    threads.push_back(
        std::make_shared<TIdentificationThread>(*this, slot, static_cast<std::int32_t>(i)));
    threads.back()->Start();
  }
  allStarted_ = true;
  while ((busyMask_ & kAllScanSlots) != 0) PumpOnce();

  observer_.ScanEnded();
  // Every result is shown; the threads' last steps end before the list goes.
  threads.clear();
}

void ScanPorts(const ScanSetup& setup, ScanObserver& observer) {
  PortScan scan(setup, observer);
  scan.Run();
}

TIdentificationThread::TIdentificationThread(PortScan& scan, std::int32_t scanSlot,
                                             std::int32_t portIndex)
    : ScanSlot(scanSlot), PortIndex(portIndex), scan_(scan) {
  scan_.busyMask_ |= ScanSlotMask[ScanSlot];
}

TIdentificationThread::~TIdentificationThread() {
  if (thread_.joinable()) thread_.join();
  // A scan broken off by a fault never showed this result: its slot is free all the same.
  if (!shown_) scan_.busyMask_ &= ~ScanSlotMask[ScanSlot];
}

void TIdentificationThread::Start() {
  // Taken here, on the main thread, while the scan surely holds the object: on the
  // thread it would race with a scan broken off by a fault, whose owner may be
  // destroying the object by then.
  std::weak_ptr<TIdentificationThread> self = weak_from_this();
  try {
    thread_ = std::jthread(&TIdentificationThread::Run, this, self);
  } catch (const std::system_error&) {
    // No thread to be had: identify the port here; the result still goes through the
    // inbox, so the scan's bookkeeping is the same.
    Run(std::move(self));
  }
}

void TIdentificationThread::Run(std::weak_ptr<TIdentificationThread> self) {
  Execute();
  // The result is shown while the scan still holds the object; a scan broken off by a
  // fault has let it go, and its result is dropped.
  scan_.setup_.inbox.Post([weak = std::move(self)] {
    if (const auto owner = weak.lock()) owner->ShowResult();
  });
}

void TIdentificationThread::Execute() {
  const ScanSetup& setup = scan_.setup_;
  const std::string name = setup.ports[static_cast<std::size_t>(PortIndex)];
  std::uint32_t error = 0;
  PoolIndex = setup.pool.AcquirePort(name, error);
  if (PoolIndex == serial::kNoPort) {
    Result.deviceName = OpenFailureReason(error);
    return;
  }
  TSerial& port = setup.pool.Port(PoolIndex);
  Result = IdentifyPort(port, setup.clock, setup.targetModel, setup.names);
  port.Close();
}

void TIdentificationThread::ShowResult() {
  scan_.observer_.PortScanned(PortIndex, Result);
  shown_ = true;
  scan_.busyMask_ &= ~ScanSlotMask[ScanSlot];
  // The hourglass stays until the last result: the slots can all be free for a moment
  // while ports are still waiting to be started.
  if (scan_.allStarted_ && (scan_.busyMask_ & kAllScanSlots) == 0)
    scan_.setup_.gui.SetCursor(Cursor::Default);
}
