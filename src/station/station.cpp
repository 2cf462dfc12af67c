#include "station/station.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "download/download.h"
#include "identify/model_table.h"
#include "identify/scan.h"
#include "platform/platform.h"
#include "platform/station_os.h"
#include "report/status_catalogue.h"
#include "serial/port_pool.h"
#include "serial/tserial.h"
#include "state/model_names.h"
#include "station/presence.h"
#include "station/record.h"

namespace station {
namespace {

// A status of the catalogue as an outcome: its text and its kind.
Outcome Result(report::Status status, std::initializer_list<std::string_view> parts = {}) {
  Outcome o;
  o.text = report::StatusText(status, parts);
  o.kind = report::Entry(status).kind;
  return o;
}

// What a worker's thread gets: its calls (the port's device, the download, the record)
// need a few dozen KiB, sanitizers a few times more.
constexpr std::size_t kWorkerStackBytes = 512 * 1024;
// The spread of the workers' starts: this far apart, and over at most one packet's
// answer time (20 character times at 9600 baud).
constexpr std::int64_t kStartGapUs = 50;
constexpr std::int64_t kStartSpreadMostUs = 20000;

// A text without a code (the open failure): an error.
Outcome Uncoded(const std::string& text) {
  Outcome o;
  o.text = text;
  o.kind = ERR;
  return o;
}

// Counts the packets of a transfer and keeps the text of the failure that ends it.
class CountingObserver : public SlotObserver {
 public:
  explicit CountingObserver(std::function<void()> stepped) : stepped_(std::move(stepped)) {}
  void Step(int) override {
    ++stored;
    stepped_();
  }
  void ToggleIndicator() override {}
  void Error(report::Status status) override { failure = status; }

  int stored = 0;
  report::Status failure = report::Status::kHardwareFailure;

 private:
  std::function<void()> stepped_;
};

// Why a port could not be opened, in the scan's words.
std::string OpenFailureReason(std::uint32_t error) {
  const std::string reason = comm::ApplicationCodeText(error);
  return error == comm::kErrorFileNotFound   ? "invalid port"
         : error == comm::kErrorAccessDenied ? "can't open port; in use"
         : reason.empty()                    ? "can't open port"
                                             : "can't open port; " + reason;
}

}  // namespace

identify::ModelNameList StationProbeNames(const image::ObjectImage& image) {
  identify::ModelNameList names = kStandardModelNames;
  const std::uint8_t model = image.DeviceType();
  const bool custom = model < names.size() && image.Product() != names[model];
  if (model < names.size()) names[model] = image.Product();
  return identify::ProbeNames(names, custom, model);
}

int TotalPackets(const image::ObjectImage& image) {
  int total = 0;
  const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
  for (int s = 0; s < slots; ++s)
    total += std::min<int>(image.PacketCount(static_cast<std::size_t>(s)),
                           static_cast<int>(image::kPacketsPerSlot));
  return total;
}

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

struct Station::Worker {
  std::string name;
  TSerial port;
  PortView view;
  platform::SizedThread thread;
};

Station::Station(const image::ObjectImage& image, std::vector<std::string> ports, bool watch,
                 comm::CommDriver& driver, Events& events, Timing timing)
    : image_(image),
      names_(StationProbeNames(image)),
      model_(image.DeviceType()),
      totalPackets_(TotalPackets(image)),
      watch_(watch),
      driver_(driver),
      events_(events),
      timing_(timing) {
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
    // A worker needs little stack: the station's thousand stay small in a 32-bit
    // process. One the system cannot start fails its port with the reason.
    const auto run = [this, &ref, offset] {
      if (offset.count() > 0) std::this_thread::sleep_for(offset);
      RunWorker(ref);
    };
    if (!ref.thread.Start(run, kWorkerStackBytes)) {
      Publish(ref, Uncoded("No thread could be started for this port."));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
      }
      changed_.notify_all();
      events_.Changed();
    }
  }
}

bool Station::Finished() const { return running_.load() == 0; }

void Station::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void Station::Join() {
  for (auto& w : workers_)
    if (w->thread.Joinable()) w->thread.Join();
}

std::vector<PortView> Station::Views() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PortView> views;
  const std::uint32_t now = platform::TickCount();
  for (const auto& w : workers_) {
    views.push_back(w->view);
    PortView& v = views.back();
    if (v.phase == Phase::kIdentifying || v.phase == Phase::kDownloading)
      v.elapsedMs = now - v.elapsedMs;
  }
  return views;
}

bool Station::Pause(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
  return !Stopping();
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
  changed_.notify_all();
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
    (outcome.stored ? w.view.stored : w.view.failed) += 1;
    w.view.phase = watch_ ? Phase::kServed : Phase::kFinished;
  }
  events_.ModuleEnded(w.name, outcome);
  events_.Changed();
}

namespace {

// Marks the start of a module in its view: elapsedMs holds the start tick meanwhile.
void BeginModule(PortView& view, std::uint32_t startTick, Phase phase) {
  view.phase = phase;
  view.elapsedMs = startTick;
  view.began = false;
  view.packetsDone = 0;
}

}  // namespace

void Station::RunOnce(Worker& w) {
  const std::uint32_t start = platform::TickCount();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BeginModule(w.view, start, Phase::kIdentifying);
  }
  events_.Changed();
  std::uint32_t error = 0;
  if (!serial::OpenWithPoolSettings(w.port, w.name, error)) {
    // Another program's port is left alone: nothing is sent to it.
    Outcome o = Uncoded(OneLine(OpenFailureText(w.name, error)));
    o.durationMs = platform::TickCount() - start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      w.view.found = OpenFailureReason(error);
    }
    Publish(w, o);
    return;
  }
  const PortScanResult identity = IdentifyPort(w.port, SystemClock(), model_, names_);
  const Outcome o = Serve(w, w.port, identity, start);
  w.port.Close();
  Publish(w, o);
}

void Station::RunWatch(Worker& w) {
  PresenceTracker presence(timing_.missesForRemoval);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.phase = Phase::kWaiting;
  }
  events_.Changed();
  while (!Stopping()) {
    const std::uint32_t start = platform::TickCount();
    std::uint32_t error = 0;
    bool answered = false;
    PortScanResult identity;
    if (serial::OpenWithPoolSettings(w.port, w.name, error)) {
      identity = IdentifyPort(w.port, SystemClock(), model_, names_);
      answered = identity.foundModel != 0;
    } else if (presence.state() == PresenceTracker::State::kWaiting) {
      std::lock_guard<std::mutex> lock(mutex_);
      w.view.found = OpenFailureReason(error);
    }
    if (presence.Observe(answered) && !Stopping()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        BeginModule(w.view, start, Phase::kIdentifying);
      }
      const Outcome o = Serve(w, w.port, identity, start);
      w.port.Close();
      presence.Served();
      Publish(w, o);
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
    if (!Pause(timing_.probePeriodMs)) break;
  }
}

Outcome Station::Serve(Worker& w, TSerial& port, const PortScanResult& identity,
                       std::uint32_t startTick) {
  Outcome o;
  o.device = identity.deviceName;
  o.version = identity.version;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.view.found =
        identity.foundModel != 0
            ? identity.deviceName + (identity.version.empty() ? "" : " " + identity.version)
            : "none";
  }
  auto finish = [&](Outcome result) {
    result.device = o.device;
    result.version = o.version;
    result.durationMs = platform::TickCount() - startTick;
    return result;
  };

  if (identity.foundModel != model_)
    return finish(Result(report::Status::kNoDevice, {image_.Product()}));
  if (!VersionAccepted(model_, identity.version))
    return finish(Result(VersionRefusal(image_), {image_.Company()}));

  SetPhase(w, Phase::kDownloading);
  CountingObserver observer([this, &w] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++w.view.packetsDone;
    }
    events_.Changed();
  });
  Outcome r;
  const int slots = std::min<int>(image_.SlotCount(), static_cast<int>(image::kSlotRecords));
  bool allStored = true;
  for (int s = 0; s < slots && allStored; ++s) {
    ++r.slots;
    allStored = DownloadSlot(port, SystemClock(), image_, model_, s, observer);
  }
  r.packets = observer.stored + (allStored ? 0 : 1);
  if (allStored) {
    Outcome ok = Result(report::Status::kDownloadSuccessful);
    ok.stored = true;
    ok.slots = r.slots;
    ok.packets = r.packets;
    return finish(ok);
  }
  Outcome failed = Result(observer.failure);
  failed.slots = r.slots;
  failed.packets = r.packets;
  return finish(failed);
}

}  // namespace station
