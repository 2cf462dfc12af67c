#include "identify/scan.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "gui/gui.h"
#include "identify/probe.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "state/port_pool.h"
#include "state/program.h"

namespace identify {

// Counts the scan's threads that have not yet ended, so that the scan returns only
// when none of them can touch the program any more.
struct ScanTracker {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;

  void Started() {
    std::lock_guard<std::mutex> lock(mutex);
    ++running;
  }
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    ended.notify_all();
  }
  void WaitForAll() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return running == 0; });
  }
};

}  // namespace identify

namespace {

constexpr std::uint32_t kAllSlots = 0x0F;

// Lets finished threads publish: blocks until a window message or a result arrives,
// then runs what came. The main thread never spins while it waits.
void PumpOnce(Program& program) {
  program.gui.WaitForMessages(program.Inbox);
  program.Inbox.RunPending();
  program.gui.ProcessMessages();
}

int LowestFreeSlot(std::uint32_t busyMask) {
  for (int s = 1; s <= 4; ++s) {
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

void ScanPorts(Program& program, std::uint8_t targetModel) {
  TProgressForm& form = *program.ProgressForm;
  Gui& gui = program.gui;
  auto tracker = std::make_shared<identify::ScanTracker>();

  form.ScanningTextVisible = true;
  form.Repaint();
  gui.SetCursor(Cursor::Hourglass);

  const std::size_t ports = program.PortList.size();
  for (std::size_t i = 0; i < ports; ++i) {
    if (program.RequestedPort != "AUTO" && program.PortList[i] != program.RequestedPort) {
      form.SetCell(1, static_cast<int>(i) + 1, "ignoring");
      continue;
    }
    while ((program.BusyMask & kAllSlots) == kAllSlots) PumpOnce(program);
    const int slot = LowestFreeSlot(program.BusyMask);
    new TIdentificationThread(program, slot, static_cast<std::int32_t>(i), targetModel, tracker);
  }
  while ((program.BusyMask & kAllSlots) != 0) PumpOnce(program);

  form.ScanningTextVisible = false;
  // Every result is shown; wait for the threads' last steps, so that none outlives
  // the scan.
  tracker->WaitForAll();
}

TIdentificationThread::TIdentificationThread(Program& program, std::int32_t scanSlot,
                                             std::int32_t portIndex, std::uint8_t targetModel,
                                             std::shared_ptr<identify::ScanTracker> tracker)
    : ScanSlot(scanSlot),
      PortIndex(portIndex),
      TargetModel(targetModel),
      program_(program),
      tracker_(std::move(tracker)) {
  program_.BusyMask |= ScanSlotMask[ScanSlot];
  tracker_->Started();
  try {
    std::thread(&TIdentificationThread::Run, this).detach();
  } catch (const std::system_error&) {
    // No thread to be had: identify the port here; the result still goes through the
    // inbox, so the scan's bookkeeping is the same.
    Run(this);
  }
}

void TIdentificationThread::Run(TIdentificationThread* self) {
  // The tracker outlives the object: the thread reports its end after the object has
  // been handed to the main thread.
  std::shared_ptr<identify::ScanTracker> tracker = self->tracker_;
  self->Execute();
  Program& program = self->program_;
  program.Inbox.Post([self] {
    self->ShowResult();
    delete self;
  });
  tracker->Ended();
}

void TIdentificationThread::Execute() {
  const std::string name = program_.PortList[static_cast<std::size_t>(PortIndex)];
  std::uint32_t error = 0;
  PoolIndex = AcquirePort(program_, name, error);
  if (PoolIndex == -4) {
    DeviceName = error == 2   ? "invalid port"
                 : error == 5 ? "can't open port; in use"
                              : "can't open port";
    return;
  }
  Loopback = LoopbackTest(program_, PoolIndex);
  for (std::uint8_t model : ProbeOrder(TargetModel)) {
    const bool found =
        ProbeModel(program_, PoolIndex, model, DeviceName, Version, Echo, FoundModel);
    if (found || Echo != "Yes") break;
  }
  program_.Port(PoolIndex).Close();
}

void TIdentificationThread::ShowResult() {
  TProgressForm& form = *program_.ProgressForm;
  const int r = PortIndex + 1;
  form.SetCell(1, r, DeviceName);
  form.SetCell(2, r, Version);
  form.SetCell(3, r, Loopback);
  form.SetCell(4, r, Echo);
  form.SetCell(5, r, std::to_string(FoundModel));

  std::string text = "111-PORT=" + program_.PortList[static_cast<std::size_t>(PortIndex)];
  text += " DEVICE=" + (DeviceName.empty() ? std::string("none") : DeviceName);
  if (!program_.CustomProduct) text += " VERSION=" + (Version.empty() ? "n/a" : Version);
  text += " LOOPBACK=" + (Loopback.empty() ? std::string("n/a") : Loopback);
  text += " ECHO=" + (Echo.empty() ? std::string("n/a") : Echo);
  ReportStatus(program_, INF, text);

  const int top = form.TopRow;
  if (r > top + 5) {
    form.TopRow = r - 5;
  } else if (r < top) {
    form.TopRow = r;
  }
  form.Repaint();

  program_.BusyMask &= ~ScanSlotMask[ScanSlot];
  if ((program_.BusyMask & 0x0F) == 0) program_.gui.SetCursor(Cursor::Default);
}
