// What qvports decides, without touching the system: network addresses, which path an
// entry stores, which free number an adapter gets, and the texts it prints. The COM
// names follow the one rule of comm/port_name.h.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvports {

// True for a text that begins with rfc2217:// (any case).
bool IsNetworkAddress(const std::string& text);
// rfc2217://HOST:PORT with a host and a port 1-65535 (an IPv6 host in brackets): the
// text to store, with the scheme in lower case; nullopt otherwise.
std::optional<std::string> NetworkEntry(const std::string& text);

// A serial device of the system, as the scan found it. Paths include the root the
// scan ran on.
struct SerialDevice {
  std::string tty;     // the device node, e.g. /dev/ttyUSB0
  std::string byId;    // its /dev/serial/by-id link, or empty
  std::string byPath;  // its /dev/serial/by-path link (the USB socket it is in), or empty
  std::string real;    // where the node leads after every link
  bool usb = false;    // a USB adapter
  std::string vendorProduct, maker, product, serial;  // USB facts, empty when unknown
  int uartType = 0;  // on-board ports: the kernel's port type, 0 for none
};

// What a ports folder holds under one name.
struct Entry {
  std::string name;    // as in the folder
  std::string target;  // link target, or the file's first line
  bool link = false;
  bool network = false;
  std::string real;  // the device it leads to after every link; empty when dangling
};

// The path an entry for `device` stores: its by-id link when it has one, since that
// name stays with the adapter when it is plugged into another socket.
std::string PreferredPath(const SerialDevice& device);

// The path an entry stores to name the socket rather than the adapter: its by-path
// link, so whatever adapter is plugged into that socket takes the name.
std::string SocketPath(const SerialDevice& device);

// Orders by-path names by their socket: the numbers in them compared as numbers, so
// a hub's port 2 comes before its port 10 ("usb-0:1.2:1.0" before "usb-0:1.10:1.0").
bool SocketOrder(const std::string& a, const std::string& b);

// The COM names whose entries lead to `device`.
std::vector<std::string> NamesOf(const SerialDevice& device, const std::vector<Entry>& entries);

// The other COM names that lead where `made` (an entry about to be written) leads: the
// same device after every link, or the same network address. A station given two names
// of one device takes it once; `assign` warns of the second name.
std::vector<std::string> SameDeviceNames(const Entry& made, const std::vector<Entry>& entries);
// The warning for them: empty when there are none.
std::string SameDeviceWarning(const Entry& made, const std::vector<std::string>& others);

// The lowest number from 1 that no name in `taken` uses; 0 when all of COM1 to COM999
// are taken.
int LowestFreeNumber(const std::set<int>& taken);

struct Assignment {
  std::string name;
  std::string path;
};
// The entries `auto` makes: every USB adapter that no entry leads to gets the lowest
// free number, in the order of `devices`. A number whose entry is dangling stays taken,
// so an adapter that is unplugged keeps its name.
std::vector<Assignment> AutoAssignments(const std::vector<SerialDevice>& devices,
                                        const std::vector<Entry>& entries);

// The entries `fixture` makes: `first`, first + 1, ... to `devices` in the order of
// their sockets, each stored by its by-path link. Devices without one are left out
// (listed in `unnamed`). Empty with `why` when the names would pass the last number.
std::vector<Assignment> FixtureAssignments(std::vector<SerialDevice> devices, int first,
                                           std::vector<std::string>& unnamed, std::string& why);

// Orders tty names the way people count them: ttyS2 before ttyS10.
bool TtyOrder(const std::string& a, const std::string& b);

// The kernel's UART type number as a name ("16550A"); the number for unknown ones.
std::string UartName(int type);

// `qvports list`: one block per device. `implicitNames` tells that no folder is in use,
// so ttyS(n-1) is COMn.
std::string FormatList(const std::vector<SerialDevice>& devices, const std::vector<Entry>& entries,
                       bool implicitNames);
// `qvports show`: the folder and its COM entries in number order, dangling ones marked.
std::string FormatShow(const std::string& folder, const std::string& origin,
                       const std::vector<Entry>& entries);

}  // namespace qvports
