// The thin POSIX side of qvports: walking /dev and /sys under a root, reading a ports
// folder, and writing its entries atomically.
#pragma once

#include <string>
#include <vector>

#include "port_rules.h"

namespace qvports {

// `root` + an absolute system path ("/" leaves the path as it is).
std::string UnderRoot(const std::string& root, const std::string& path);

// Every serial device under `root`: /dev/serial/by-id links, ttyACM* and ttyUSB*, and
// ttyS* whose UART the kernel reports; in tty order.
std::vector<SerialDevice> ScanDevices(const std::string& root);

// The folder's entries (an absent folder has none).
std::vector<Entry> ReadEntries(const std::string& folder);

// Where a path leads after every link; empty when nothing is there.
std::string RealPath(const std::string& path);

// Whether `path` is a terminal device; `why` says what it is otherwise.
bool IsTty(const std::string& root, const std::string& path, std::string& why);

// Entries replace what the folder holds under the name (in any case) in one rename,
// so a reader sees the old entry or the new one. False with `why` on failure.
bool WriteLinkEntry(const std::string& folder, const std::string& name, const std::string& target,
                    std::string& why);
bool WriteFileEntry(const std::string& folder, const std::string& name, const std::string& line,
                    std::string& why);
// Removes the entries of `name` in any case; false when there was none.
bool RemoveEntry(const std::string& folder, const std::string& name, std::string& why);

}  // namespace qvports
