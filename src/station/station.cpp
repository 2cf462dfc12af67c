#include "station/station.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "download/download.h"
#include "download/serve_module.h"
#include "identify/model_table.h"
#include "identify/scan.h"
#include "platform/station_os.h"
#include "report/status_catalogue.h"
#include "serial/port_pool.h"
#include "serial/tserial.h"
#include "state/model_names.h"
#include "station/presence.h"
#include "station/record.h"

namespace station {
namespace {

// What a worker's thread gets: its calls (the port's device, the download, the record)
// need a few dozen KiB, sanitizers a few times more.
constexpr std::size_t kWorkerStackBytes = 512 * 1024;
// The spread of the workers' starts: this far apart, and over at most one packet's
// answer time (20 character times at 9600 baud).
constexpr std::int64_t kStartGapUs = 50;
constexpr std::int64_t kStartSpreadMostUs = 20000;

// What serving a module tells the station: the slots began, a packet was stored.
class ServingProgress : public ModuleObserver {
 public:
  ServingProgress(std::function<void()> began, std::function<void()> stepped)
      : began_(std::move(began)), stepped_(std::move(stepped)) {}
  void SlotsBegin() override { began_(); }
  void Step(int) override { stepped_(); }
  void ToggleIndicator() override {}
  void Error(report::Status) override {}

 private:
  std::function<void()> began_, stepped_;
};

}  // namespace

identify::ModelNameList StationProbeNames(const image::ObjectImage& image) {
  identify::ModelNameList names = kStandardModelNames;
  const bool custom = NameModelByProduct(names, image);
  return identify::ProbeNames(names, custom, image.DeviceType());
}

int TotalPackets(const image::ObjectImage& image) { return ImagePackets(image); }

std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

bool Retryable(const std::string& text, const Rules& rules) {
  const int code = StatusCode(text);
  return code == report::Entry(report::Status::kHardwareFailure).code ||
         (rules.retryVerify && code == report::Entry(report::Status::kVerifyFailure).code);
}

struct Station::Worker {
  std::string name;
  TSerial port;
  PortView view;
  platform::SizedThread thread;
  int failuresInRow = 0;  // watch: modules failed one after another (for the lockout)
  bool lockedOut = false;
  bool rearmed = false;  // the operator re-armed it since the worker last looked
};

Station::Station(const image::ObjectImage& image, std::vector<std::string> ports, bool watch,
                 comm::CommDriver& driver, Clock& clock, Events& events, Timing timing, Rules rules)
    : image_(image),
      names_(StationProbeNames(image)),
      model_(image.DeviceType()),
      modelName_(image.Product()),
      totalPackets_(TotalPackets(image)),
      watch_(watch),
      driver_(driver),
      clock_(clock),
      events_(events),
      timing_(timing),
      rules_(rules) {
  for (const std::string& name : ports) {
    auto w = std::make_unique<Worker>();
    w->name = name;
    w->view.port = name;
    w->view.packetsTotal = totalPackets_;
    Worker& ref = *w;
    w->port.Attach(&driver_, [this, &ref](const std::string& text) {
      events_.PortMessage(ref.name, OneLine(text));
    });
    workers_.push_back(std::move(w));
  }
}

Station::~Station() {
  // The stop must come first: a watching worker ends only on request, and Join would wait for it
  // forever. A download under way is waited for.
  RequestStop();
  Join();
}

void Station::Start() {
  running_ = static_cast<int>(workers_.size());
  // Ports that start together stay together: every packet of every line is answered at
  // the same moment, and hundreds of threads then wake at once on a few cores, late for
  // their reset pulses and answers. Their starts are spread over at most one packet's
  // answer time, a few tens of microseconds apart.
  const std::size_t count = workers_.size();
  const std::chrono::microseconds span(
      std::min<std::int64_t>(kStartSpreadMostUs, static_cast<std::int64_t>(count) * kStartGapUs));
  for (std::size_t i = 0; i < count; ++i) {
    Worker& ref = *workers_[i];
    const auto offset = span * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(count);
    const auto run = [this, &ref, offset] {
      if (offset.count() > 0) std::this_thread::sleep_for(offset);
      RunWorker(ref);
    };
    // A worker needs little stack: the station's thousand stay small in a 32-bit
    // process.
    std::string reason;
    if (!ref.thread.Start(run, kWorkerStackBytes, reason)) {
      // The system has no thread to spare (a process limit, no memory): this port fails
      // with the reason, the others go on.
      Outcome o;
      o.kind = ERR;
      o.text = "Could not start a worker for " + ref.name + ": " + reason + ".";
      Publish(ref, o);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ref.view.phase = Phase::kFinished;  // in watch mode too: it serves nothing
        --running_;
      }
      events_.Changed();
    }
  }
}

bool Station::Finished() const { return running_.load() == 0; }

void Station::RequestStop() { stop_.Request(); }

void Station::Join() {
  for (auto& w : workers_)
    if (w->thread.Joinable()) w->thread.Join();
}

bool Station::Rearm(const std::string& port) {
  bool rearmed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& w : workers_) {
      if (w->name != port || !w->lockedOut) continue;
      w->lockedOut = false;
      w->rearmed = true;
      w->failuresInRow = 0;
      w->view.lockoutReasons.clear();
      if (w->view.phase == Phase::kLockedOut) w->view.phase = Phase::kServed;
      rearmed = true;
    }
  }
  if (rearmed) {
    events_.Changed();
  }
  return rearmed;
}

std::vector<std::string> Station::RearmAll() {
  std::vector<std::string> locked;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& w : workers_)
      if (w->lockedOut) locked.push_back(w->name);
  }
  for (const std::string& name : locked) Rearm(name);
  return locked;
}

std::vector<PortView> Station::Views() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PortView> views;
  const std::uint32_t now = clock_.Now();
  for (const auto& w : workers_) {
    views.push_back(w->view);
    PortView& v = views.back();
    if (v.phase == Phase::kIdentifying || v.phase == Phase::kDownloading)
      v.elapsedMs = now - v.elapsedMs;
  }
  return views;
}

void Station::SetPhase(Worker& w, Phase phase) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.phase = phase;
    if (phase == Phase::kDownloading) w.view.began = true;
  }
  events_.Changed();
}

void Station::RunWorker(Worker& w) {
  if (watch_)
    RunWatch(w);
  else
    RunOnce(w);
  w.port.Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
  events_.Changed();
}

void Station::Publish(Worker& w, const Outcome& outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.haveResult = true;
    w.view.resultKind = outcome.kind;
    w.view.result = outcome.text;
    w.view.elapsedMs = outcome.durationMs;
    if (!outcome.device.empty() || !outcome.version.empty())
      w.view.found = outcome.device + (outcome.version.empty() ? "" : " " + outcome.version);
    w.view.lastFound = w.view.found;
    w.view.attempt = outcome.attempt;
    if (!outcome.willRetry) {
      (outcome.stored ? w.view.stored : w.view.failed) += 1;
      if (outcome.attempt > 1) ++w.view.retried;
      w.view.phase = watch_ ? Phase::kServed : Phase::kFinished;
    }
  }
  events_.ModuleEnded(w.name, outcome);
  events_.Changed();
}

void Station::CountForLockout(Worker& w, const Outcome& outcome) {
  if (rules_.lockout <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (outcome.stored) {
    w.failuresInRow = 0;
    w.view.lockoutReasons.clear();
    return;
  }
  ++w.failuresInRow;
  w.view.lockoutReasons.push_back(StatusPrefix(outcome.kind) + outcome.text);
  // Only the failures in a row are the socket's reasons.
  while (static_cast<int>(w.view.lockoutReasons.size()) > rules_.lockout)
    w.view.lockoutReasons.erase(w.view.lockoutReasons.begin());
  if (w.failuresInRow >= rules_.lockout) {
    w.lockedOut = true;
    w.view.phase = Phase::kLockedOut;
  }
}

namespace {

// Marks the start of a module in its view: elapsedMs holds the start tick meanwhile.
void BeginModule(PortView& view, std::uint32_t startTick, Phase phase) {
  // The caller holds mutex_. The previous result and the counts stay in the view until Publish
  // changes them.
  view.phase = phase;
  view.elapsedMs = startTick;
  view.began = false;
  view.packetsDone = 0;
}

}  // namespace

void Station::RunOnce(Worker& w) {
  const std::uint32_t start = clock_.Now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BeginModule(w.view, start, Phase::kIdentifying);
  }
  events_.Changed();
  std::uint32_t error = 0;
  if (!serial::OpenWithPoolSettings(w.port, w.name, error)) {
    // Another program's port is left alone: nothing is sent to it.
    Outcome o;
    o.kind = ERR;
    o.text = OneLine(OpenFailureText(w.name, error));
    o.durationMs = clock_.Now() - start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      w.view.found = OpenFailureReason(error);
    }
    Publish(w, o);
    return;
  }
  const PortScanResult identity = IdentifyPort(w.port, clock_, model_, names_);
  Publish(w, ServeAttempts(w, identity, start));
}

void Station::RunWatch(Worker& w) {
  PresenceTracker presence(timing_.missesForRemoval);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.phase = Phase::kWaiting;
  }
  events_.Changed();
  while (!Stopping()) {
    bool locked = false;
    bool rearmed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      locked = w.lockedOut;
      rearmed = std::exchange(w.rearmed, false);
    }
    if (locked) {
      // A locked-out socket takes no module: whatever is put in waits for the operator,
      // and is not failed for the fixture's fault.
      if (!clock_.Pause(static_cast<std::int32_t>(timing_.probePeriodMs), stop_)) break;
      continue;
    }
    // Re-armed: the operator has seen to the socket, so the module found in it next is
    // served, the one that failed last too if it was left in.
    if (rearmed) presence = PresenceTracker(timing_.missesForRemoval);
    const std::uint32_t start = clock_.Now();
    std::uint32_t error = 0;
    Presence seen = Presence::kEmpty;
    PortScanResult identity;
    if (serial::OpenWithPoolSettings(w.port, w.name, error)) {
      identity = IdentifyPort(w.port, clock_, model_, names_);
      seen = identity.foundModel != 0 ? Presence::kAnswered : Presence::kEmpty;
    } else {
      seen = PresenceOfFailedOpen(error);
      if (presence.state() == PresenceTracker::State::kWaiting) {
        std::lock_guard<std::mutex> lock(mutex_);
        w.view.found = OpenFailureReason(error);
      }
    }
    if (presence.Observe(seen) && !Stopping()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        BeginModule(w.view, start, Phase::kIdentifying);
      }
      const Outcome o = ServeAttempts(w, identity, start);
      presence.Served();
      Publish(w, o);
      CountForLockout(w, o);
      events_.Changed();
    } else {
      w.port.Close();
      if (presence.state() == PresenceTracker::State::kWaiting) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (w.view.phase != Phase::kWaiting) {
          w.view.phase = Phase::kWaiting;
          w.view.found.clear();
        } else if (error == 0) {
          w.view.found.clear();
        }
      }
      events_.Changed();
    }
    if (!clock_.Pause(static_cast<std::int32_t>(timing_.probePeriodMs), stop_)) break;
  }
}

Outcome Station::ServeAttempts(Worker& w, PortScanResult identity, std::uint32_t startTick) {
  for (int attempt = 1;; ++attempt) {
    Outcome o = Serve(w, identity, startTick);
    o.attempt = attempt;
    if (attempt > rules_.retries || !Retryable(o.text, rules_) || Stopping()) return o;
    // At once, while the module is still in the fixture: it must answer again as the
    // image's model, or the failure stands.
    std::uint32_t error = 0;
    if (!serial::OpenWithPoolSettings(w.port, w.name, error)) return o;
    PortScanResult again = IdentifyPort(w.port, clock_, model_, names_);
    if (again.foundModel != model_) {
      w.port.Close();
      return o;
    }
    o.willRetry = true;
    Publish(w, o);
    identity = again;
    startTick = clock_.Now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      BeginModule(w.view, startTick, Phase::kIdentifying);
      w.view.attempt = attempt + 1;
    }
    events_.Changed();
  }
}

Outcome Station::Serve(Worker& w, const PortScanResult& identity, std::uint32_t startTick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.found =
        identity.foundModel != 0
            ? identity.deviceName + (identity.version.empty() ? "" : " " + identity.version)
            : "none";
  }
  ServingProgress progress([this, &w] { SetPhase(w, Phase::kDownloading); },
                           [this, &w] {
                             {
                               std::lock_guard<std::mutex> lock(mutex_);
                               ++w.view.packetsDone;
                             }
                             events_.Changed();
                           });
  OpenModulePort port(w.port);
  const ModuleOutcome served = ServeModule(port, clock_, image_, modelName_, identity, progress);
  // A module refused before its slots still holds the port the identification opened.
  w.port.Close();
  Outcome o;
  o.kind = served.Kind();
  o.text = OneLine(served.Text(w.name));
  o.stored = served.Stored();
  o.device = identity.deviceName;
  o.version = identity.version;
  o.slots = served.slots;
  o.packets = served.packets;
  o.durationMs = clock_.Now() - startTick;
  return o;
}

}  // namespace station
