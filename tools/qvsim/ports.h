// The transports that put a simulated line on the host's side: a pty, or an RFC 2217
// server on 127.0.0.1. Each serves one port on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvsim/bench_config.h"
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
  PortServer(const PortPlan& plan, const BenchConfig& bench, ExchangeStart start);
  virtual ~PortServer() = default;
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;

  // Makes the device and enters it into the ports folder.
  virtual bool Setup(std::string& error) = 0;
  // Serves until `stopFd` becomes readable; the module then sees the port closed.
  virtual void Serve(int stopFd) = 0;
  void RemoveEntry();

 protected:
  static double NowMs();
  // Time to wait for the line's next step; null when nothing waits.
  bool NextWait(double now, long long& nanoseconds) const;
  void WriteRecord(int slot, const std::vector<std::uint8_t>& packets);

  PortPlan plan_;
  std::string entryPath_;
  RecordWriter records_;  // outlives the module, which writes through it
  Module module_;
  Line line_;
  bool entryMade_ = false;
};

std::unique_ptr<PortServer> MakePtyPort(const PortPlan& plan, const BenchConfig& bench);
std::unique_ptr<PortServer> MakeTcpPort(const PortPlan& plan, const BenchConfig& bench);

}  // namespace qvsim
