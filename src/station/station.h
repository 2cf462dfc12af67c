// The production station: one worker per port, all at once, each identifying the module
// with the tool's own identification (IdentifyPort) and serving it on the tool's own path
// (ServeModule: the version rule, every slot, the outcome); in watch mode module after
// module as they are plugged in. Its waits and times run on the clock it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "comm/comm_device.h"
#include "identify/probe.h"
#include "image/object_image.h"
#include "report/report.h"

struct PortScanResult;

namespace station {

enum class Phase {
  kStarting,
  kWaiting,      // watch: no module on the port
  kIdentifying,  // once: the identification under way
  kDownloading,  // slots going out
  kServed,       // watch: the module is done and still plugged in
  kFinished,     // once: the port's result is in
  kInterrupted,  // a second Ctrl+C ended the station while the port was busy
  kLockedOut,    // watch: its last modules all failed; it takes none until re-armed
};

// What one module came to.
struct Outcome {
  StatusKind kind = ERR;
  std::string text;  // the tool's status text, or the open failure's
  bool stored = false;
  std::string device;  // what was found
  std::string version;
  int slots = 0;    // slots whose transfer began
  int packets = 0;  // packets sent
  std::uint32_t durationMs = 0;
  int attempt = 1;         // 2 and up: the same module again after a line fault
  bool willRetry = false;  // this attempt failed and the module is downloaded again
};

// One port as the table shows it.
struct PortView {
  std::string port;
  Phase phase = Phase::kStarting;
  std::string found;   // device and version, or why the port cannot be opened
  bool began = false;  // the module under way, or the last one, got its slots
  int packetsDone = 0;
  int packetsTotal = 0;
  std::uint32_t elapsedMs = 0;  // of the module under way, or of the last one
  bool haveResult = false;
  StatusKind resultKind = ERR;
  std::string result;
  int stored = 0;  // modules stored on this port
  int failed = 0;
  int retried = 0;  // modules that took more than one attempt
  int attempt = 1;  // of the module under way, or of the last one
  // Watch: the failures in a row that locked the port out, oldest first; empty when the
  // port takes modules.
  std::string lastFound;  // what the last module served was found to be
  std::vector<std::string> lockoutReasons;
};

// The line's rules for failures.
struct Rules {
  int retries = 0;           // more attempts for a module after a line fault
  bool retryVerify = false;  // an EEPROM verify failure (024) is retried too
  int lockout = 3;           // watch: failures in a row that lock a port out; 0 never
};

// Whether a module whose attempt ended with `text` is downloaded again: a line fault
// (025: a packet not answered, the module gone silent) and, when asked, a verify
// failure (024); never a refusal (021, 022, 023), which another attempt cannot change.
bool Retryable(const std::string& text, const Rules& rules);

struct Timing {
  std::uint32_t probePeriodMs = 500;  // watch: between identifications
  int missesForRemoval = 3;
};

// What the station tells as it goes; called on the workers' threads.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Changed() = 0;  // something in a view changed
  virtual void ModuleEnded(const std::string& port, const Outcome& outcome) = 0;
  virtual void PortMessage(const std::string& port, const std::string& text) = 0;
};

// The image's product name for the model, and the names the probe gives, as a
// download run sets them up (the product names its model).
identify::ModelNameList StationProbeNames(const image::ObjectImage& image);
// Packets the image sends in all (each slot's count, at most a slot's capacity).
int TotalPackets(const image::ObjectImage& image);
// A text on one line: the CR LF pairs some texts hold become one blank.
std::string OneLine(const std::string& text);

class Station {
 public:
  Station(const image::ObjectImage& image, std::vector<std::string> ports, bool watch,
          comm::CommDriver& driver, Clock& clock, Events& events, Timing timing = {},
          Rules rules = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Starts one worker per port.
  void Start();
  // Once: every port has its result. Watch: stopped and every worker has ended.
  bool Finished() const;
  // The first Ctrl+C: no new module is begun; downloads under way finish.
  void RequestStop();
  // Joins the workers (after Finished()).
  void Join();

  // The operator has checked the fixture: the port takes modules again. False when it was
  // not locked out (or is not one of the station's).
  bool Rearm(const std::string& port);
  // Every port locked out; the names re-armed.
  std::vector<std::string> RearmAll();

  std::vector<PortView> Views() const;
  bool Watch() const { return watch_; }

 private:
  struct Worker;
  void RunWorker(Worker& w);
  void RunOnce(Worker& w);
  void RunWatch(Worker& w);
  // The module now answering on the worker's open port, served; the port is closed after.
  Outcome Serve(Worker& w, const PortScanResult& identity, std::uint32_t startTick);
  // Serve, and again from the first slot while the rules allow and the module still
  // answers; every attempt but the last is told as it ends. The last is returned.
  Outcome ServeAttempts(Worker& w, PortScanResult identity, std::uint32_t startTick);
  void Publish(Worker& w, const Outcome& outcome);
  // Watch: counts the module's outcome toward the lockout.
  void CountForLockout(Worker& w, const Outcome& outcome);
  void SetPhase(Worker& w, Phase phase);
  bool Stopping() const { return stop_.Requested(); }

  const image::ObjectImage& image_;
  const identify::ModelNameList names_;
  const std::uint8_t model_;
  const std::string modelName_;  // the image's product
  const int totalPackets_;
  const bool watch_;
  comm::CommDriver& driver_;
  Clock& clock_;
  Events& events_;
  const Timing timing_;
  const Rules rules_;

  mutable std::mutex mutex_;  // the views
  std::vector<std::unique_ptr<Worker>> workers_;
  StopRequest stop_;
  std::atomic<int> running_{0};
};

}  // namespace station
