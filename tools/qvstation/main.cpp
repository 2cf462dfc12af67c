// qvstation: one image into many modules at once, and in watch mode module after module
// as they are plugged in, with a summary and a record of every module.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/sha256.h"
#include "comm/comm_device.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"
#include "platform/station_os.h"
#include "report/image_load.h"
#include "report/status_catalogue.h"
#include "report_command.h"
#include "station/arguments.h"
#include "station/record.h"
#include "station/screen.h"
#include "station/station.h"
#include "station/station_view.h"
#include "station/station_window.h"
#include "station/station_window_view.h"
#include "station/table.h"
#include "version.h"

namespace {

constexpr std::uint32_t kRedrawMs = 100;
// How long the end at once waits for the workers to close their ports.
constexpr std::uint32_t kBreakOffWaitMs = 5000;

// The flush matters on the path that leaves through std::_Exit, which does not write out stdio
// buffers.
void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The phases that an immediate end cuts short; a port in another phase keeps the result it has.
bool Busy(station::Phase phase) {
  return phase == station::Phase::kIdentifying || phase == station::Phase::kDownloading;
}

// A module still to be told: under way, or (once) its port not yet begun.
bool Unfinished(station::Phase phase, bool watch) {
  return Busy(phase) || (!watch && phase == station::Phase::kStarting);
}

// Where the station's account goes: plain lines or the table, and the log.
class Output : public station::Events {
 public:
  // `stamp` holds what every record of the run shares: the image's file and digest,
  // the station's version and the lot.
  Output(bool table, station::LogFile& log, const std::string& logName,
         const image::ObjectImage& image, const station::ModuleRecord& stamp)
      : table_(table),
        log_(log),
        logName_(logName),
        image_(image),
        stamp_(stamp),
        host_(platform::HostName()) {}

  // Plain lines need no redraw: only a table wakes the main thread for a change.
  void Changed() override {
    if (table_) Wake();
  }

  void ModuleEnded(const std::string& port, const station::Outcome& outcome) override {
    {
      // Its module is already on record as interrupted.
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(brokenOff_.begin(), brokenOff_.end(), port) != brokenOff_.end()) return;
    }
    Log(port, outcome.text, station::StatusCode(outcome.text), outcome);
    if (!table_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!sealed_) WriteOut(station::PlainLine(port, outcome) + "\n");
    }
    Wake();
  }

  void Wake() {
    {
      // Setting the flag under the lock keeps a waiter from missing it between testing its
      // condition and falling asleep.
      std::lock_guard<std::mutex> lock(mutex_);
      dirty_ = true;
    }
    wake_.notify_all();
  }

  void PortMessage(const std::string& port, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sealed_) std::fprintf(stderr, "qvstation: %s: %s\n", port.c_str(), text.c_str());
  }

  // A request to end: the first lets the downloads under way finish, the second (or one
  // at once) breaks them off.
  void Interrupt(platform::EndRequest request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      interrupts_ =
          request == platform::EndRequest::kAtOnce ? std::max(interrupts_ + 1, 2) : interrupts_ + 1;
    }
    wake_.notify_all();
  }
  int Interrupts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return interrupts_;
  }

  // Waits until something changed, Ctrl+C came or `ms` passed.
  void Wait(std::uint32_t ms, int interruptsSeen) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Comparing with the count the caller last acted on makes a Ctrl+C that came just before the
    // call end the wait at once.
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return dirty_ || interrupts_ != interruptsSeen; });
    dirty_ = false;
  }

  // The end at once: the ports whose module is still under way, read under the lock so
  // that no module is told both as ended and as interrupted; nothing more is told of
  // them.
  std::vector<station::PortView> BreakOff(const station::Station& st) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<station::PortView> broken;
    for (const station::PortView& v : st.Views()) {
      if (!Unfinished(v.phase, st.Watch())) continue;
      broken.push_back(v);
      brokenOff_.push_back(v.port);
    }
    return broken;
  }

  // No worker writes a line after this.
  void Seal() {
    // Taking the lock lets a line that is being written finish before the seal holds.
    std::lock_guard<std::mutex> lock(mutex_);
    sealed_ = true;
  }

  void Log(const std::string& port, const std::string& text, int status,
           const station::Outcome& outcome) {
    if (!log_.IsOpen()) return;
    station::ModuleRecord r = stamp_;
    r.time = station::UtcTimestamp(std::chrono::system_clock::now());
    r.host = host_;
    r.port = port;
    r.model = outcome.device;
    r.version = outcome.version;
    r.product = image_.Product();
    r.firmware = image_.Firmware();
    r.checksum = image_.Checksum();
    r.slots = outcome.slots;
    r.packets = outcome.packets;
    r.status = status;
    r.text = text;
    r.durationMs = outcome.durationMs;
    r.attempt = outcome.attempt;
    if (const auto it = devices_.find(port); it != devices_.end()) r.device = it->second;
    std::string reason;
    if (!log_.Append(r, reason)) LogFault("the record of " + port + " is lost", reason);
  }

  // Where each port name leads, for the records; set before the workers start.
  void SetDevices(std::map<std::string, std::string> devices) { devices_ = std::move(devices); }

  // A record the log did not take, said at once: the run's exit status says it too.
  void LogFault(const std::string& what, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "qvstation: the log %s: %s: %s\n", logName_.c_str(), what.c_str(),
                 reason.c_str());
  }

 private:
  const bool table_;
  station::LogFile& log_;
  const std::string logName_;
  const image::ObjectImage& image_;
  const station::ModuleRecord stamp_;
  const std::string host_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;
  bool sealed_ = false;
  int interrupts_ = 0;
  std::vector<std::string> brokenOff_;
  std::map<std::string, std::string> devices_;
};

// An operator's line on standard input: "rearm" (every port locked out) or "rearm COMn";
// what came of it, for the output.
std::string OperatorCommand(station::Station& st, const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + " ") {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.empty()) return {};
  if (words[0] != "rearm" || words.size() > 2)
    return "qvstation: unknown command: " + station::Echo(line);
  if (words.size() == 1) {
    std::string text;
    for (const std::string& p : st.RearmAll()) text += p + " re-armed\n";
    return text.empty() ? "no port is locked out\n" : text;
  }
  const std::string name = station::PortName(words[1]);
  if (name.empty()) return "qvstation: not a port: " + station::Echo(words[1]);
  return st.Rearm(name) ? name + " re-armed\n" : name + " is not locked out\n";
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "qvstation: %s\n%s", error.c_str(), station::kUsage);
  return 2;
}

// The window's toolkit, loaded for --window; null with the reason.
std::unique_ptr<station::StationWindowView> LoadWindow(std::string& reason) {
#ifdef QVSTATION_WINDOW_MODULE
  void* make = platform::ModuleSymbol(QVSTATION_WINDOW_MODULE, QVSTATION_WINDOW_MODULE_INSTALLED,
                                      station::kStationWindowFactory, reason);
  if (make == nullptr) return nullptr;
  using Make = station::StationWindowView* (*)();
  std::unique_ptr<station::StationWindowView> view(reinterpret_cast<Make>(make)());
  if (!view) reason = "no display answers (DISPLAY, WAYLAND_DISPLAY)";
  return view;
#else
  reason = "this build has no window";
  return nullptr;
#endif
}

// Where the window keeps the last choice of image and ports; empty where nothing is kept.
std::string ChoiceFile() {
  const std::string folder = platform::SettingsFolder();
  return folder.empty() ? std::string() : folder + "/station-choice";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The image as the station would take it: its line, or why it cannot be downloaded.
std::string DescribeImageFile(const std::string& file, bool& usable) {
  image::ObjectImage image;
  const report::ImageLoad load = report::LoadImageFile(file, image, station::Echo(file));
  std::string fault = load.Text();
  if (fault.empty() && image.SlotCount() == 0)
    fault = report::StatusText(report::Status::kNothingToDownload);
  usable = fault.empty();
  if (!usable) return station::OneLine(fault);
  return station::ImageLine(station::SummarizeImage(image, station::Echo(file)));
}

// The question of what to program, before a station exists.
class ChoiceHost : public station::StationWindowHost {
 public:
  station::StationView Poll() override { return {}; }
  void Perform(station::WindowAction, int) override {}
  std::string DescribeImage(const std::string& file, bool& usable) override {
    return DescribeImageFile(file, usable);
  }
  std::vector<std::string> SystemPorts() override { return platform::SystemPortNames(); }
};

// The station as its window sees it: Start begins the workers, the first Stop lets the
// downloads under way finish, the second breaks them off, as Ctrl+C does at a terminal.
class WindowHost : public ChoiceHost {
 public:
  using View =
      std::function<station::StationView(const std::vector<station::PortView>&, station::RunState)>;
  WindowHost(station::Station& st, Output& output,
             std::function<std::vector<station::PortView>()> breakOff, std::function<void()> start)
      : st_(st), output_(output), breakOff_(std::move(breakOff)), start_(std::move(start)) {}
  View view;

  station::StationView Poll() override {
    // Ctrl+C or SIGTERM to the process: as the Stop button.
    for (const int interrupts = output_.Interrupts(); seen_ < interrupts; ++seen_) Stop();
    if ((run_ == station::RunState::kRunning || run_ == station::RunState::kStopping) &&
        st_.Finished())
      run_ = station::RunState::kEnded;
    return view(Views(), run_);
  }

  void Perform(station::WindowAction action, int tile) override {
    switch (action) {
      case station::WindowAction::kStart:
        if (run_ != station::RunState::kReady) return;
        start_();
        run_ = station::RunState::kRunning;
        return;
      case station::WindowAction::kStop:
        Stop();
        return;
      case station::WindowAction::kRearm: {
        const std::vector<station::PortView> views = st_.Views();
        if (tile >= 0 && static_cast<std::size_t>(tile) < views.size())
          st_.Rearm(views[static_cast<std::size_t>(tile)].port);
        return;
      }
      case station::WindowAction::kToggleSound:
        return;
    }
  }

  station::RunState Run() const { return run_; }
  const std::vector<station::PortView>& Broken() const { return broken_; }

 private:
  void Stop() {
    switch (station::NextStop(run_)) {
      case station::StopStep::kFinishUnderWay:
        st_.RequestStop();
        run_ = station::RunState::kStopping;
        break;
      case station::StopStep::kBreakOff:
        broken_ = breakOff_();
        run_ = station::RunState::kBrokenOff;
        break;
      case station::StopStep::kNothing:
        break;
    }
  }
  // The ports broken off read as interrupted, as the terminal's last table shows them.
  std::vector<station::PortView> Views() const {
    std::vector<station::PortView> views = st_.Views();
    for (station::PortView& v : views) {
      for (const station::PortView& b : broken_) {
        if (b.port != v.port) continue;
        v = b;
        v.phase = station::Phase::kInterrupted;
      }
    }
    return views;
  }

  station::Station& st_;
  Output& output_;
  std::function<std::vector<station::PortView>()> breakOff_;
  std::function<void()> start_;
  station::RunState run_ = station::RunState::kReady;
  std::vector<station::PortView> broken_;
  int seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output would otherwise be the first
  // port or log opened, and the result lines would go down a module's line or into the
  // log. The station's account is its output, so a run without one is refused before
  // any port is touched, as the tool refuses /NoPrompts without an output (005).
  if (platform::OccupyStandardStreams()) {
    std::fprintf(stderr,
                 "qvstation: standard output is closed: the results need somewhere to go "
                 "(redirect it to a file, or to /dev/null to keep only the log)\n");
    return 2;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "report") return RunReport({words.begin() + 1, words.end()});
  for (const std::string& w : words) {
    if (w == "--help" || w == "-h") {
      WriteOut(station::kUsage);
      return 0;
    }
  }
  std::vector<std::string> given;
  bool window = false;
  for (const std::string& w : words) {
    if (w == "--window")
      window = true;
    else
      given.push_back(w);
  }
  std::unique_ptr<station::StationWindowView> windowView;
  if (window) {
    std::string reason;
    windowView = LoadWindow(reason);
    if (!windowView) {
      std::fprintf(stderr, "qvstation: no window: %s\n", reason.c_str());
      return 2;
    }
  }
  bool wantsAll = false;
  for (const std::string& w : given) wantsAll = wantsAll || w == "--all";
  const std::vector<std::string> allPorts =
      wantsAll ? platform::SystemPortNames() : std::vector<std::string>{};
  std::string error;
  auto args = station::ParseArguments(given, allPorts, error);
  if (!args && window) {
    // The window asks for what the command line left out, from the last choice.
    const std::string choiceFile = ChoiceFile();
    station::StationChoice choice =
        station::LoadChoice(choiceFile.empty() ? std::string() : ReadWhole(choiceFile));
    std::vector<std::string> options = given;
    std::vector<std::string> withPort = given;
    withPort.push_back("COM1");
    std::string ignored;
    if (const auto named = station::ParseArguments(withPort, allPorts, ignored)) {
      choice.image = named->imageFile;
      const auto at = std::find(options.rbegin(), options.rend(), named->imageFile);
      if (at != options.rend()) options.erase(std::next(at).base());
    }
    ChoiceHost asking;
    if (!windowView->AskChoice(choice, asking)) return 2;
    if (!choiceFile.empty()) {
      std::ofstream out(choiceFile, std::ios::binary | std::ios::trunc);
      out << station::SaveChoice(choice);
    }
    options.push_back(choice.image);
    options.insert(options.end(), choice.ports.begin(), choice.ports.end());
    given = options;
    args = station::ParseArguments(given, allPorts, error);
  }
  if (!args) return Usage(error);
  // Before anything opens: names of one device are taken once, and every port must fit
  // under the open-file limit (a port that could not be opened for want of one would
  // otherwise read as one that does not exist).
  const std::uint64_t openFiles = platform::RaiseOpenFileLimit();
  std::vector<std::string> ports = args->ports;
  for (const station::MergedNames& m : station::MergeSameDevices(ports, platform::DeviceOfPort))
    std::fprintf(stderr, "qvstation: %s\n", station::MergedText(m).c_str());
  if (const std::string shortage = station::OpenFileShortage(ports.size(), openFiles);
      !shortage.empty()) {
    std::fprintf(stderr, "qvstation: %s\n", shortage.c_str());
    return 2;
  }

  // The tool's own rules: 011 for a file that is not there, its reason for one that
  // cannot be opened, then the acceptance tests; and something to send.
  image::ObjectImage image;
  // A name is echoed at a length a person can read.
  const report::ImageLoad load =
      report::LoadImageFile(args->imageFile, image, station::Echo(args->imageFile));
  std::string fault = load.Text();
  if (fault.empty() && image.SlotCount() == 0)
    fault = report::StatusText(report::Status::kNothingToDownload);
  if (!fault.empty()) {
    std::fprintf(stderr, "qvstation: %s\n", station::OneLine(fault).c_str());
    return 2;
  }
  station::ModuleRecord stamp;
  stamp.imageFile = args->imageFile;
  {
    // The digest of the bytes as the file holds them: the accepted image carries the
    // full-image CRC in place of the file's checksum.
    image::ObjectImage asFiled;
    bool complete = true;
    std::string failure;
    report::ReadObjectFile(args->imageFile, asFiled, complete, failure);
    stamp.sha256 = Sha256Hex(asFiled.bytes.data(), asFiled.bytes.size());
  }
  stamp.stationVersion = DOWNLOADER_VERSION_TEXT;
  stamp.lot = args->lot;

  station::LogFile log;
  const std::string logName = station::Echo(args->logFile);
  if (std::string reason; !args->logFile.empty() && !log.Open(args->logFile, reason)) {
    std::fprintf(stderr, "qvstation: cannot open the log %s: %s\n", logName.c_str(),
                 reason.c_str());
    return 2;
  }

  station::Screen screen;
  // The window draws the view; standard output keeps the plain lines.
  const bool table = !window && screen.Drawn();
  // The signal watcher lives as long as the process and may take a Ctrl+C while main
  // returns: the object it reports to is never destroyed.
  Output& output = *new Output(table, log, logName, image, stamp);
  try {
    platform::WatchInterrupts([&output](platform::EndRequest r) { output.Interrupt(r); });
  } catch (const std::system_error& e) {
    // Without its watcher a Ctrl+C would be lost: nothing is begun.
    std::fprintf(stderr, "qvstation: cannot start the Ctrl+C watcher: %s\n", e.what());
    return 2;
  }

  std::map<std::string, std::string> devices;
  for (const std::string& p : ports) devices[p] = platform::DeviceOfPort(p).path;
  output.SetDevices(std::move(devices));

  station::Station st(image, ports, args->watch, platform::SystemCommDriver(), SystemClock(),
                      output, station::Timing{}, args->rules);
  const station::ImageSummary shown =
      station::SummarizeImage(image, station::Echo(args->imageFile));
  std::uint32_t started = platform::TickCount();
  if (!window) st.Start();
  // The operator re-arms a port locked out: 'r' at the table, a line on a pipe; the
  // window re-arms with its own key.
  const bool operatorInput = !window && args->watch && args->rules.lockout > 0;
  if (operatorInput) {
    platform::WatchOperatorInput(
        [&st, &output](char key) {
          if (key == 'r' || key == 'R') st.RearmAll();
          output.Wake();
        },
        [&st, &output, table](const std::string& line) {
          std::string said = OperatorCommand(st, line);
          if (said.rfind("qvstation: ", 0) == 0) {
            std::fprintf(stderr, "%s\n", said.c_str());
          } else if (!said.empty() && !table) {
            WriteOut(said);
          }
          output.Wake();
        });
  }
  // Plain lines tell a port's lockout once, as it comes.
  std::set<std::string> toldLocked;
  auto tellLockouts = [&](const std::vector<station::PortView>& views) {
    if (table) return;
    for (const station::PortView& v : views) {
      if (v.phase == station::Phase::kLockedOut) {
        if (toldLocked.insert(v.port).second) WriteOut(station::LockedOutLine(v) + "\n");
      } else {
        toldLocked.erase(v.port);
      }
    }
  };

  std::uint32_t lastDraw = platform::TickCount() - kRedrawMs;
  auto view = [&](const std::vector<station::PortView>& views, station::RunState run) {
    return station::BuildView(shown, views,
                              {args->watch, run, platform::TickCount() - started, logName});
  };
  auto draw = [&](const station::StationView& v, const std::string& hint) {
    screen.Draw(v, hint);
    lastDraw = platform::TickCount();
  };

  // The end at once: the modules under way are on record as interrupted; every port
  // call fails from now on, so each worker soon closes its port, which gives it back.
  auto beginBreakOff = [&] {
    st.RequestStop();
    std::vector<station::PortView> broken = output.BreakOff(st);
    platform::BreakOffPorts();
    for (const station::PortView& v : broken) {
      station::Outcome none;
      none.durationMs = v.elapsedMs;
      output.Log(v.port, "interrupted", -1, none);
    }
    return broken;
  };

  int interruptsSeen = 0;
  bool atOnce = false;
  std::vector<station::PortView> broken;
  if (window) {
    WindowHost host(st, output, beginBreakOff, [&] {
      started = platform::TickCount();
      st.Start();
    });
    host.view = view;
    station::StationWindowModel model(static_cast<int>(ports.size()));
    windowView->Run(model, host);
    windowView.reset();
    if (host.Run() == station::RunState::kReady) {
      // Closed before Start: nothing was begun.
      if (std::string reason; !log.Close(reason)) output.LogFault("closing", reason);
      return 0;
    }
    atOnce = host.Run() == station::RunState::kBrokenOff;
    broken = host.Broken();
    // The window closes only once the run has ended.
    st.RequestStop();
  }
  while (!window && !st.Finished()) {
    const int interrupts = output.Interrupts();
    if (interrupts >= 2) {
      atOnce = true;
      break;
    }
    if (interrupts == 1 && interruptsSeen == 0) {
      st.RequestStop();
      // The counts so far, where the table does not show them.
      if (!table)
        std::fprintf(
            stderr, "qvstation: stopping: %s\n",
            station::SummaryLine(view(st.Views(), station::RunState::kStopping).totals, args->watch)
                .c_str());
    }
    interruptsSeen = interrupts;
    if (operatorInput) tellLockouts(st.Views());
    if (table && platform::TickCount() - lastDraw >= kRedrawMs) {
      const bool stopping = interrupts > 0;
      station::StationView v =
          view(st.Views(), stopping ? station::RunState::kStopping : station::RunState::kRunning);
      // The key the table takes, where a port waits for it.
      if (operatorInput && v.totals.lockedOut > 0) v.next += " (press r)";
      draw(v, stopping ? "  (stopping: Ctrl+C again ends at once)" : "");
    }
    const std::uint32_t sinceDraw = platform::TickCount() - lastDraw;
    output.Wait(table && sinceDraw < kRedrawMs ? kRedrawMs - sinceDraw : kRedrawMs, interruptsSeen);
  }
  if (atOnce) {
    if (!window) broken = beginBreakOff();
    const std::uint32_t since = platform::TickCount();
    while (!st.Finished() && platform::TickCount() - since < kBreakOffWaitMs)
      output.Wait(10, output.Interrupts());
    const bool ended = st.Finished();
    output.Seal();
    std::vector<station::PortView> views = st.Views();
    for (station::PortView& v : views) {
      for (const station::PortView& b : broken) {
        if (b.port != v.port) continue;
        v = b;
        v.phase = station::Phase::kInterrupted;
      }
    }
    if (!table)
      for (const station::PortView& b : broken) WriteOut(station::InterruptedLine(b.port) + "\n");
    if (std::string reason; !log.Close(reason)) output.LogFault("closing", reason);
    const station::StationView last = view(views, station::RunState::kBrokenOff);
    if (table)
      draw(last, "");
    else
      WriteOut(station::SummaryLine(last.totals, args->watch) + "\n");
    if (operatorInput) platform::RestoreOperatorInput();
    // A worker stuck in the system still holds its port: the ending gives it back.
    if (!ended) platform::EndAtOnce(1);
    st.Join();
    return 1;
  }
  st.Join();
  if (operatorInput) platform::RestoreOperatorInput();

  const station::StationView last = view(st.Views(), station::RunState::kEnded);
  const station::Totals& totals = last.totals;
  if (table)
    draw(last, "");
  else
    WriteOut(station::SummaryLine(totals, args->watch) + "\n");
  bool logLost = log.Failures() > 0;
  if (std::string reason; !log.Close(reason)) {
    output.LogFault("closing", reason);
    logLost = true;
  }
  // A record the log lost fails the run, whatever the modules came to.
  if (logLost) return 1;
  if (args->watch) return totals.counts.failed == 0 ? 0 : 1;
  return totals.counts.stored == totals.ports ? 0 : 1;
}
