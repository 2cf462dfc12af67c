#include "identify/scan.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/gui.h"
#include "identify/probe.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "state/program.h"

namespace {

// Lets finished threads publish: blocks until a window message or a result arrives,
// then runs what came. The main thread never spins while it waits.
void PumpOnce(Program& program) {
  program.gui.WaitForMessages(program.Inbox);
  program.Inbox.RunPending();
  program.gui.ProcessMessages();
}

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

void ScanPorts(Program& program, std::uint8_t targetModel) {
  TProgressForm& form = *program.ProgressForm;
  Gui& gui = program.gui;
  // The scan owns its threads: each object lives until the scan ends, and dropping the
  // list joins every thread, so none outlives the scan.
  std::vector<std::shared_ptr<TIdentificationThread>> threads;

  form.ScanStarted();
  gui.SetCursor(Cursor::Hourglass);

  const std::size_t ports = program.PortList.size();
  for (std::size_t i = 0; i < ports; ++i) {
    if (program.RequestedPort != "AUTO" && program.PortList[i] != program.RequestedPort) {
      form.SetCell(TProgressForm::kDeviceColumn, static_cast<int>(i) + 1, "ignoring");
      continue;
    }
    while ((program.BusyMask & kAllScanSlots) == kAllScanSlots) PumpOnce(program);
    const int slot = LowestFreeSlot(program.BusyMask);
    threads.push_back(std::make_shared<TIdentificationThread>(
        program, slot, static_cast<std::int32_t>(i), targetModel));
    threads.back()->Start();
  }
  while ((program.BusyMask & kAllScanSlots) != 0) PumpOnce(program);

  form.ScanEnded();
  // Every result is shown; the threads' last steps end before the list goes.
  threads.clear();
}

TIdentificationThread::TIdentificationThread(Program& program, std::int32_t scanSlot,
                                             std::int32_t portIndex, std::uint8_t targetModel)
    : ScanSlot(scanSlot), PortIndex(portIndex), TargetModel(targetModel), program_(program) {
  program_.BusyMask |= ScanSlotMask[ScanSlot];
}

TIdentificationThread::~TIdentificationThread() {
  if (thread_.joinable()) thread_.join();
  // A scan broken off by a fault never showed this result: its slot is free all the same.
  if (!shown_) program_.BusyMask &= ~ScanSlotMask[ScanSlot];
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
  program_.Inbox.Post([weak = std::move(self)] {
    if (const auto owner = weak.lock()) owner->ShowResult();
  });
}

void TIdentificationThread::Execute() {
  const std::string name = program_.PortList[static_cast<std::size_t>(PortIndex)];
  std::uint32_t error = 0;
  PoolIndex = program_.PortPool.AcquirePort(name, error);
  if (PoolIndex == serial::kNoPort) {
    const std::string reason = serial::ApplicationCodeText(error);
    DeviceName = error == serial::kErrorFileNotFound   ? "invalid port"
                 : error == serial::kErrorAccessDenied ? "can't open port; in use"
                 : reason.empty()                      ? "can't open port"
                                                       : "can't open port; " + reason;
    return;
  }
  TSerial& port = program_.Port(PoolIndex);
  const identify::ModelNameList names = identify::ProbeNames(
      program_.ModelNames, program_.CustomProduct, program_.ObjectImage.DeviceType());
  Loopback = LoopbackTest(port);
  for (std::uint8_t model : ProbeOrder(TargetModel)) {
    const bool found = ProbeModel(port, model, names, DeviceName, Version, Echo, FoundModel);
    if (found || Echo != "Yes") break;
  }
  port.Close();
}

void TIdentificationThread::ShowResult() {
  TProgressForm& form = *program_.ProgressForm;
  const int r = PortIndex + 1;
  form.SetCell(TProgressForm::kDeviceColumn, r, DeviceName);
  form.SetCell(TProgressForm::kVersionColumn, r, Version);
  form.SetCell(TProgressForm::kLoopbackColumn, r, Loopback);
  form.SetCell(TProgressForm::kEchoColumn, r, Echo);
  form.SetCell(TProgressForm::kModelColumn, r, std::to_string(FoundModel));

  // A product of its own has no version field.
  const std::string version =
      program_.CustomProduct ? "" : " VERSION=" + (Version.empty() ? "n/a" : Version);
  report::Report(program_, report::Status::kPortScanned,
                 {program_.PortList[static_cast<std::size_t>(PortIndex)],
                  DeviceName.empty() ? "none" : DeviceName, version,
                  Loopback.empty() ? "n/a" : Loopback, Echo.empty() ? "n/a" : Echo});

  form.ScrollIntoView(r);
  form.Repaint();

  shown_ = true;
  program_.BusyMask &= ~ScanSlotMask[ScanSlot];
  if ((program_.BusyMask & kAllScanSlots) == 0) program_.gui.SetCursor(Cursor::Default);
}
