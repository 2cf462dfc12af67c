#include "station/arguments.h"

#include <algorithm>
#include <cctype>

namespace station {
namespace {

// The number of a port name COMn (any case), 0 for none.
int ComNumber(const std::string& word) {
  if (word.size() < 4 || word.size() > 7) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != "COM"[i]) return 0;
  if (word[3] < '1' || word[3] > '9') return 0;
  int n = 0;
  for (std::size_t i = 3; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return 0;
    n = n * 10 + (word[i] - '0');
  }
  return n;
}

std::string StripDevicePrefix(const std::string& word) {
  static const std::string prefix = "\\\\.\\";
  return word.rfind(prefix, 0) == 0 ? word.substr(prefix.size()) : word;
}

// A range COMa-COMb (a <= b): every name from a to b.
bool ExpandRange(const std::string& word, std::vector<std::string>& names) {
  const std::size_t dash = word.find('-');
  if (dash == std::string::npos) return false;
  const int first = ComNumber(StripDevicePrefix(word.substr(0, dash)));
  const int last = ComNumber(StripDevicePrefix(word.substr(dash + 1)));
  if (first == 0 || last == 0 || last < first) return false;
  for (int n = first; n <= last; ++n) names.push_back("COM" + std::to_string(n));
  return true;
}

void AddOnce(std::vector<std::string>& ports, const std::string& name) {
  if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(name);
}

}  // namespace

const char kUsage[] =
    "usage: qvstation [--watch] [--log FILE] IMAGE PORT...\n"
    "  PORT    COMn, a range COMa-COMb, or --all for every port the system knows\n"
    "  --watch wait for modules on every port, download each once, until Ctrl+C\n"
    "  --log   append one JSON line per module to FILE\n";

std::string Echo(const std::string& word) {
  if (word.size() <= kEchoLength) return word;
  return word.substr(0, kEchoLength) + "... (" + std::to_string(word.size()) + " characters)";
}

std::string PortName(const std::string& word) {
  const int n = ComNumber(StripDevicePrefix(word));
  return n == 0 ? std::string() : "COM" + std::to_string(n);
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& words,
                                        const std::vector<std::string>& systemPorts,
                                        std::string& error) {
  Arguments args;
  bool all = false;
  bool haveImage = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--watch") {
      args.watch = true;
    } else if (w == "--log") {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        error = "--log needs a file name";
        return std::nullopt;
      }
      args.logFile = words[++i];
    } else if (w == "--all") {
      all = true;
      for (const std::string& p : systemPorts) AddOnce(args.ports, p);
    } else if (w.size() > 1 && w[0] == '-' && w[1] == '-') {
      error = "unknown option " + Echo(w);
      return std::nullopt;
    } else if (!haveImage) {
      args.imageFile = w;
      haveImage = true;
    } else if (const std::string name = PortName(w); !name.empty()) {
      AddOnce(args.ports, name);
    } else {
      std::vector<std::string> range;
      if (!ExpandRange(w, range)) {
        error = "not a port: " + Echo(w);
        return std::nullopt;
      }
      for (const std::string& p : range) AddOnce(args.ports, p);
    }
  }
  if (!haveImage) {
    error = "no image named";
    return std::nullopt;
  }
  if (args.ports.empty()) {
    error = all ? "--all: the system knows no port" : "no port named";
    return std::nullopt;
  }
  return args;
}

}  // namespace station
