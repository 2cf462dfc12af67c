/*
 * Turns the station's command line into an Arguments record and does the work that goes with its
 * port list. ParseArguments reads the words once, left to right, and stops at the first fault;
 * single names, ranges and --all reach the list through AddOnce. MergeSameDevices takes a list of
 * names and drops those that lead to a device already named, and OpenFileShortage weighs a number
 * of ports against the limit on open files. What the system knows comes in through parameters.
 */
#include "station/arguments.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "comm/port_name.h"

namespace station {
namespace {

// rfind with position 0 tests the start of the word only, so a prefix further in is left alone.
std::string StripDevicePrefix(const std::string& word) {
  static const std::string prefix = "\\\\.\\";
  return word.rfind(prefix, 0) == 0 ? word.substr(prefix.size()) : word;
}

// A range COMa-COMb (a <= b): every name from a to b.
bool ExpandRange(const std::string& word, std::vector<std::string>& names) {
  const std::size_t dash = word.find('-');
  if (dash == std::string::npos) return false;
  const int first = comm::ComNumber(StripDevicePrefix(word.substr(0, dash)));
  const int last = comm::ComNumber(StripDevicePrefix(word.substr(dash + 1)));
  // ComNumber's 0 marks a word that is no port. Every check comes before the first push_back, so a
  // refused word leaves `names` untouched; COM3-COM5 adds COM3, COM4 and COM5.
  if (first == 0 || last == 0 || last < first) return false;
  for (int n = first; n <= last; ++n) names.push_back(comm::ComName(n));
  return true;
}

// Keeps the order of first naming: COM3 followed by COM1-COM4 gives COM3, COM1, COM2, COM4.
void AddOnce(std::vector<std::string>& ports, const std::string& name) {
  if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(name);
}

}  // namespace

// The port range and the defaults are plain text here, so a change to either in the code must be
// repeated by hand.
const char kUsage[] =
    "usage: qvstation [--watch] [--log FILE] [--lot TEXT] IMAGE PORT...\n"
    "       qvstation --window [--watch] [--log FILE] ... [IMAGE [PORT...]]\n"
    "       qvstation report [--csv] LOG...\n"
    "  PORT    COMn (COM1 to COM999), a range COMa-COMb, or --all for every port the\n"
    "          system knows\n"
    "  --watch wait for modules on every port, download each once, until Ctrl+C\n"
    "  --log   append one JSON line per module to FILE\n"
    "  --lot   the lot or order label every record carries\n"
    "  --retries N     a module that failed with a line fault (025) is downloaded again,\n"
    "                  up to N more times, while it still answers (default 0)\n"
    "  --retry-verify  an EEPROM verify failure (024) is retried too\n"
    "  --lockout K     watch: a port whose last K modules failed takes no more until\n"
    "                  re-armed ('r' at the table, or a line 'rearm [COMn]' on standard\n"
    "                  input); 0: never (default 3)\n"
    "  --window        the station's window instead of the table: Start with F5, Stop with\n"
    "                  Escape; without IMAGE and PORT it asks for them\n"
    "  report  totals and yields of the logs' records, per port, lot and hour\n";

// The limit holds for the repeated part, not the result: a word of 70 characters gives its first
// 64 and then "... (70 characters)".
std::string Echo(const std::string& word) {
  if (word.size() <= kEchoLength) return word;
  return word.substr(0, kEchoLength) + "... (" + std::to_string(word.size()) + " characters)";
}

// Going through the number and back gives each port one spelling, which AddOnce's plain text
// comparison relies on.
std::string PortName(const std::string& word) {
  const int n = comm::ComNumber(StripDevicePrefix(word));
  return n == 0 ? std::string() : comm::ComName(n);
}

std::vector<MergedNames> MergeSameDevices(
    std::vector<std::string>& ports,
    const std::function<platform::PortDevice(const std::string&)>& deviceOf) {
  std::vector<MergedNames> merges;
  // Holds indexes, not pointers, because `merges` may move its entries as it grows.
  std::map<std::string, std::size_t> byDevice;  // device id -> its entry in merges
  std::vector<std::string> kept;
  for (const std::string& name : ports) {
    const platform::PortDevice device = deviceOf(name);
    if (device.id.empty()) {
      kept.push_back(name);
      continue;
    }
    // emplace inserts only for a device not met before; the size passed is the index the push_back
    // below then fills. If COM1 and COM5 share a device, COM1 opens entry 0 and COM5 joins its
    // merged names.
    const auto [it, first] = byDevice.emplace(device.id, merges.size());
    if (first) {
      merges.push_back({name, {}, device.shown});
      kept.push_back(name);
    } else {
      merges[it->second].merged.push_back(name);
    }
  }
  ports = kept;
  // Devices with a single name are removed only now; doing it inside the loop would shift the
  // indexes held in byDevice.
  merges.erase(std::remove_if(merges.begin(), merges.end(),
                              [](const MergedNames& m) { return m.merged.empty(); }),
               merges.end());
  return merges;
}

// Expects at least one merged name, as MergeSameDevices returns them. Three names read "COM1, COM5
// and COM7".
std::string MergedText(const MergedNames& names) {
  std::string text = names.kept;
  for (std::size_t i = 0; i < names.merged.size(); ++i)
    text += (i + 1 == names.merged.size() ? " and " : ", ") + names.merged[i];
  return text + " name one device (" + names.device + "): it is taken once, as " + names.kept;
}

std::string OpenFileShortage(std::size_t ports, std::uint64_t limit) {
  // For 120 ports this is 2 * 120 + 32 = 272. Under a limit of 256 the message offers (256 - 32) /
  // 2 = 112 ports; a limit not above the reserve offers 0, which also keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t needed = kOpenFilesPerPort * ports + kOpenFilesReserve;
  if (limit == 0 || needed <= limit) return {};
  return std::to_string(ports) + (ports == 1 ? " port needs " : " ports need ") +
         std::to_string(needed) + " open files, and this process may hold " +
         std::to_string(limit) + " (ulimit -n, its hard limit): name at most " +
         std::to_string(limit > kOpenFilesReserve ? (limit - kOpenFilesReserve) / kOpenFilesPerPort
                                                  : 0) +
         " ports, or raise the limit";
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
      // The increment consumes the value, so the loop does not read it again as an image or a
      // port.
      args.logFile = words[++i];
    } else if (w == "--lot") {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        error = "--lot needs a label";
        return std::nullopt;
      }
      args.lot = words[++i];
    } else if (w == "--retries" || w == "--lockout") {
      // A count a line would give: 0 to 99.
      const std::string value = i + 1 < words.size() ? words[i + 1] : std::string();
      // At most two characters, all digits, keeps the value within 0 to 99 and means std::stoi
      // cannot throw; "", "-1" and "100" are refused.
      const bool digits = !value.empty() && value.size() <= 2 &&
                          std::all_of(value.begin(), value.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) != 0;
                          });
      if (!digits) {
        error = w + " needs a number from 0 to 99";
        return std::nullopt;
      }
      (w == "--retries" ? args.rules.retries : args.rules.lockout) = std::stoi(value);
      ++i;
    } else if (w == "--retry-verify") {
      args.rules.retryVerify = true;
    } else if (w == "--all") {
      // Remembered only to word the error when the port list ends up empty.
      all = true;
      for (const std::string& p : systemPorts) AddOnce(args.ports, p);
    } else if (w.size() > 1 && w[0] == '-' && w[1] == '-') {
      // Tested before the image branch, or a misspelled option would be taken as the image's name.
      error = "unknown option " + Echo(w);
      return std::nullopt;
    } else if (!haveImage) {
      // The first word that is no option is the image, even if it looks like a port: COM3 alone
      // ends in "no port named".
      args.imageFile = w;
      haveImage = true;
    } else if (const std::string name = PortName(w); !name.empty()) {
      AddOnce(args.ports, name);
    } else {
      std::vector<std::string> range;
      if (!ExpandRange(w, range)) {
        error = "not a port: " + Echo(w) + " (ports are " + comm::ComNameRange() + ")";
        return std::nullopt;
      }
      for (const std::string& p : range) AddOnce(args.ports, p);
    }
  }
  // Checked after the loop because options, image and ports may be mixed.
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
