// The station's command line: qvstation [--watch] [--log FILE] IMAGE PORT...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace station {

struct Arguments {
  bool watch = false;
  std::string logFile;  // empty: no log
  std::string imageFile;
  std::vector<std::string> ports;  // COM names, each once, in the order first named
};

extern const char kUsage[];

// The COM name a word names: "COM3" for COM3, com3 and \\.\COM3; empty for any other
// word (COM0, COM03 and a number above 9999 name no port).
std::string PortName(const std::string& word);

// A word as messages repeat it: at most kEchoLength characters, a longer one cut with
// "..." and its length, so that a vast argument is not copied out whole.
inline constexpr std::size_t kEchoLength = 64;
std::string Echo(const std::string& word);

// The words after the program's name. `systemPorts` is what --all stands for. On a
// fault gives nothing and says why in `error`.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& words,
                                        const std::vector<std::string>& systemPorts,
                                        std::string& error);

}  // namespace station
