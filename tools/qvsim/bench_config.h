// qvsim's command line: the folder for the port entries, the folder for the records,
// the line timing, and what hangs on each port.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qvsim/module.h"

namespace qvsim {

enum class Transport { kPty, kRfc2217 };

struct PortPlan {
  std::string name;  // COMn
  Transport transport = Transport::kPty;
  int tcpPort = 0;  // RFC 2217: the port it listens on; 0 for one the system picks
  ModuleConfig module;
};

struct BenchConfig {
  std::string portsDir;
  std::string recordDir;  // empty: no records
  bool timing = true;
  // How many threads serve the ports (each an event loop over its share).
  int threads = 4;
  // Where the RFC 2217 ports listen: a port server's address inside a test's own network
  // namespace, or the loopback address.
  std::string listenAddress = "127.0.0.1";
  std::vector<PortPlan> ports;
  bool help = false;  // --help: the usage on standard output, nothing served
};

extern const char kUsage[];

// The words after the program name. On a fault gives nothing and says why in `error`;
// --help anywhere asks for the usage alone, whatever else is given.
std::optional<BenchConfig> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

}  // namespace qvsim
