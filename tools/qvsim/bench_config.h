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
  ModuleConfig module;
};

struct BenchConfig {
  std::string portsDir;
  std::string recordDir;  // empty: no records
  bool timing = true;
  // How many threads serve the ports (each an event loop over its share).
  int threads = 4;
  std::vector<PortPlan> ports;
};

extern const char kUsage[];

// The words after the program name. On a fault gives nothing and says why in `error`.
std::optional<BenchConfig> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

}  // namespace qvsim
