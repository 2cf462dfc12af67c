// The transports that put a simulated line on the host's side: a pty, or an RFC 2217
// server on 127.0.0.1. Each serves one port on its own thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "qvsim/bench_config.h"
#include "qvsim/line.h"
#include "qvsim/module.h"

namespace qvsim {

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
  void WriteRecord(int slot, const std::vector<std::uint8_t>& packets) const;

  PortPlan plan_;
  std::string entryPath_;
  std::string recordDir_;
  Module module_;
  Line line_;
  bool entryMade_ = false;
};

std::unique_ptr<PortServer> MakePtyPort(const PortPlan& plan, const BenchConfig& bench);
std::unique_ptr<PortServer> MakeTcpPort(const PortPlan& plan, const BenchConfig& bench);

}  // namespace qvsim
