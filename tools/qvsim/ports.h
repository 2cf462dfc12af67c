// The transports that put a simulated line on the host's side: a pty, or an RFC 2217
// server on 127.0.0.1. A few serving threads share the ports, each thread an event loop
// (event_loop.h) over its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvsim/bench_config.h"
#include "qvsim/event_loop.h"
#include "qvsim/line.h"
#include "qvsim/module.h"

namespace qvsim {

// Writes the record files on a thread of its own. A rename that replaces a file can
// wait for the disk for tens of milliseconds on a busy machine; on the serving thread
// that wait would delay the module's answers past the host's 40 ms windows.
class RecordWriter {
 public:
  explicit RecordWriter(std::string dir);
  // Writes what is still waiting: the records are final once the process ends.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes);

 private:
  void Run();
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  std::string dir_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::vector<std::uint8_t>> pending_;  // the latest bytes per file
  bool stopping_ = false;
  std::thread thread_;
};

class PortServer {
 public:
  // `records` is the bench's one writer of record files, shared by every port.
  PortServer(const PortPlan& plan, const BenchConfig& bench, ExchangeStart start,
             RecordWriter& records);
  virtual ~PortServer() = default;
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;

  // Makes the device and enters it into the ports folder.
  virtual bool Setup(std::string& error) = 0;
  // Enters its descriptors into `loop`, which serves it from then on.
  virtual bool Start(EventLoop& loop, std::string& error) = 0;
  // `fd`, one of its descriptors, is readable (or hung up).
  virtual void Readable(int fd) = 0;
  // An open or a close of a path it watches (an inotify mask).
  virtual void PathEvent(std::uint32_t mask) { (void)mask; }
  // Runs the line up to now and passes on what became due.
  virtual void Deliver() = 0;
  // The bench stops: the module sees the port closed.
  virtual void Finish() = 0;
  void RemoveEntry();

  // When the line has its next step; infinity when nothing waits.
  double NextDue() const { return line_.NextDue(); }
  static double NowMs();

 protected:
  void WriteRecord(int slot, const std::vector<std::uint8_t>& packets);

  PortPlan plan_;
  std::string entryPath_;
  RecordWriter& records_;  // outlives the module, which writes through it
  Module module_;
  Line line_;
  bool entryMade_ = false;

 private:
  friend class EventLoop;
  // The earliest step the loop has queued for this port.
  double queuedDue_ = std::numeric_limits<double>::infinity();
};

std::unique_ptr<PortServer> MakePtyPort(const PortPlan& plan, const BenchConfig& bench,
                                        RecordWriter& records);
std::unique_ptr<PortServer> MakeTcpPort(const PortPlan& plan, const BenchConfig& bench,
                                        RecordWriter& records);

}  // namespace qvsim
