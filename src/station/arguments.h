// The station's command line: qvstation [--watch] [--log FILE] IMAGE PORT...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/station_os.h"
#include "station/station.h"

namespace station {

struct Arguments {
  bool watch = false;
  std::string logFile;  // empty: no log
  std::string lot;      // the lot or order label each record carries; empty: none
  Rules rules;          // retries and, in watch mode, the lockout
  std::string imageFile;
  std::vector<std::string> ports;  // COM names, each once, in the order first named
};

extern const char kUsage[];

// The COM name a word names: "COM3" for COM3, com3 and \\.\COM3; empty for any other
// word (COM0, COM03 and a number above 999 name no port).
std::string PortName(const std::string& word);

// A word as messages repeat it: at most kEchoLength characters, a longer one cut with
// "..." and its length, so that a vast argument is not copied out whole.
inline constexpr std::size_t kEchoLength = 64;
std::string Echo(const std::string& word);

// The names of one device that the station takes once: the first name given is kept.
struct MergedNames {
  std::string kept;
  std::vector<std::string> merged;  // the other names, dropped from the port list
  std::string device;               // as people know it (a tty's path, an address)
};
// Keeps one name of each device in `ports`, the first given (a name that leads to no
// device stays as it is, its open will say why), and tells which names it merged.
std::vector<MergedNames> MergeSameDevices(
    std::vector<std::string>& ports,
    const std::function<platform::PortDevice(const std::string&)>& deviceOf);
// "COM1 and COM5 name one device (/dev/ttyUSB0): it is taken once, as COM1".
std::string MergedText(const MergedNames& names);

// The open files a station needs: one device per port held at once, and one more
// while its name is looked up or its settings given back; the rest of the process
// (standard streams, the log, the image, the name service) takes at most the reserve.
inline constexpr std::uint64_t kOpenFilesPerPort = 2;
inline constexpr std::uint64_t kOpenFilesReserve = 32;
// Empty when `ports` ports fit under `limit` open files (0: no limit); else why not.
std::string OpenFileShortage(std::size_t ports, std::uint64_t limit);

// The words after the program's name. `systemPorts` is what --all stands for. On a
// fault gives nothing and says why in `error`.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& words,
                                        const std::vector<std::string>& systemPorts,
                                        std::string& error);

}  // namespace station
