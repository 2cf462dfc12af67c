#include "port_rules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "comm/port_name.h"

namespace qvports {
namespace {

using comm::ComName;
using comm::ComNumber;
using comm::Lower;

// False for an empty text, so a caller that passes this test can hand the text to std::stoi,
// provided it also limits the length.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

constexpr char kScheme[] = "rfc2217://";

// A tty name split into its letters and its number, for ordering.
std::pair<std::string, long> TtyKey(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is used whole.
  const std::string name = path.substr(path.rfind('/') + 1);
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const std::string number = name.substr(digits);
  // \"/dev/ttyS10\" gives {\"ttyS\", 10}. A name with no number gets -1 and so sorts before number
  // 0. More than nine digits also give -1, which keeps std::stol within a 32-bit long.
  return {name.substr(0, digits), number.empty() || number.size() > 9 ? -1 : std::stol(number)};
}

}  // namespace

bool IsNetworkAddress(const std::string& text) {
  // sizeof counts the terminating null, hence the - 1. substr shortens itself to the text, so a
  // short text simply compares unequal.
  return Lower(text.substr(0, sizeof kScheme - 1)) == kScheme;
}

std::optional<std::string> NetworkEntry(const std::string& text) {
  if (!IsNetworkAddress(text)) return std::nullopt;
  const std::string address = text.substr(sizeof kScheme - 1);
  std::string host;
  std::string port;
  if (!address.empty() && address[0] == '[') {
    const std::size_t close = address.find(']');
    // The closing bracket must be followed directly by a colon. In \"[::1]:4000\" it is at index
    // 4, so the host is the 3 characters from index 1, \"::1\", and the port starts at index 6.
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      return std::nullopt;
    }
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    // A colon left in the host means an IPv6 address without brackets, where the port cannot be
    // told from the last group, so \"::1:4000\" is refused.
    if (host.find(':') != std::string::npos) return std::nullopt;
  }
  const bool hostOk = !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '/';
  });
  // The five-digit limit has to come before std::stoi, which throws on a number too large for int.
  if (!hostOk || !AllDigits(port) || port.size() > 5) return std::nullopt;
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) return std::nullopt;
  return std::string(kScheme) + address;
}

std::string PreferredPath(const SerialDevice& device) {
  return device.byId.empty() ? device.tty : device.byId;
}

std::string SocketPath(const SerialDevice& device) { return device.byPath; }

bool SocketOrder(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Compare as numbers without converting: strip leading zeros, then length, then text.
      std::size_t zi = i, zj = j;
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      const std::string na = a.substr(zi, ei - zi), nb = b.substr(zj, ej - zj);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> NamesOf(const SerialDevice& device, const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) {
    if (!e.network && !e.real.empty() && e.real == device.real && ComNumber(e.name) != 0) {
      names.push_back(e.name);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ComNumber(a) < ComNumber(b); });
  return names;
}

std::vector<std::string> SameDeviceNames(const Entry& made, const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) {
    if (ComNumber(e.name) == 0 || Lower(e.name) == Lower(made.name)) continue;
    const bool same = made.network ? e.network && Lower(e.target) == Lower(made.target)
                                   : !e.network && !e.real.empty() && e.real == made.real;
    if (same) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ComNumber(a) < ComNumber(b); });
  return names;
}

std::string SameDeviceWarning(const Entry& made, const std::vector<std::string>& others) {
  if (others.empty()) return {};
  std::string names;
  for (std::size_t i = 0; i < others.size(); ++i)
    names += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i];
  const std::string device = made.network ? made.target : made.real;
  return "warning: " + names + (others.size() == 1 ? " names " : " name ") + device +
         " too: a station given both names takes the device once\n";
}

int LowestFreeNumber(const std::set<int>& taken) {
  for (int n = 1; n <= comm::kLastComNumber; ++n) {
    if (!taken.count(n)) return n;
  }
  return 0;
}

std::vector<Assignment> AutoAssignments(const std::vector<SerialDevice>& devices,
                                        const std::vector<Entry>& entries) {
  std::set<int> taken;
  for (const Entry& e : entries) {
    if (const int n = ComNumber(e.name)) taken.insert(n);
  }
  std::vector<Assignment> made;
  std::set<std::string> named;
  for (const SerialDevice& d : devices) {
    if (!d.usb || !NamesOf(d, entries).empty() || named.count(d.real)) continue;
    const int n = LowestFreeNumber(taken);
    if (n == 0) break;
    taken.insert(n);
    named.insert(d.real);
    made.push_back({ComName(n), PreferredPath(d)});
  }
  return made;
}

std::vector<Assignment> FixtureAssignments(std::vector<SerialDevice> devices, int first,
                                           std::vector<std::string>& unnamed, std::string& why) {
  std::vector<SerialDevice> placed;
  for (SerialDevice& d : devices) {
    if (d.byPath.empty()) {
      unnamed.push_back(d.tty);
    } else {
      placed.push_back(std::move(d));
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return SocketOrder(a.byPath.substr(a.byPath.rfind('/') + 1),
                       b.byPath.substr(b.byPath.rfind('/') + 1));
  });
  std::vector<Assignment> made;
  for (const SerialDevice& d : placed) {
    const int number = first + static_cast<int>(made.size());
    if (ComNumber(ComName(number)) == 0) {
      why = std::to_string(placed.size()) + " sockets from " + ComName(first) + " would pass " +
            ComName(number - 1);
      return {};
    }
    made.push_back({ComName(number), SocketPath(d)});
  }
  return made;
}

bool TtyOrder(const std::string& a, const std::string& b) { return TtyKey(a) < TtyKey(b); }

std::string UartName(int type) {
  static const std::map<int, std::string> kNames = {
      {1, "8250"},   {2, "16450"},   {3, "16550"}, {4, "16550A"},   {5, "Cirrus"},
      {6, "16650"},  {7, "16650V2"}, {8, "16750"}, {9, "Startech"}, {10, "16C950"},
      {11, "16654"}, {12, "16850"},  {13, "RSA"}};
  const auto it = kNames.find(type);
  return it != kNames.end() ? it->second : "type " + std::to_string(type);
}

std::string FormatList(const std::vector<SerialDevice>& devices, const std::vector<Entry>& entries,
                       bool implicitNames) {
  if (devices.empty()) return "no serial devices found\n";
  std::string out;
  for (const SerialDevice& d : devices) {
    std::vector<std::string> names = NamesOf(d, entries);
    if (implicitNames && d.uartType != 0) {
      const auto [letters, number] = TtyKey(d.tty);
      if (letters == "ttyS" && number >= 0 && number < comm::kLastComNumber) {
        names.push_back(ComName(static_cast<int>(number) + 1));
      }
    }
    out += d.tty + "  ";
    if (names.empty()) {
      out += "(no COM name)";
    } else {
      for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + names[i];
    }
    out += "\n";
    const auto field = [&out](const char* label, const std::string& value) {
      if (!value.empty()) out += std::string("  ") + label + value + "\n";
    };
    field("by-id    ", d.byId);
    field("by-path  ", d.byPath);
    field("usb      ", d.vendorProduct);
    field("maker    ", d.maker);
    field("product  ", d.product);
    field("serial   ", d.serial);
    if (d.uartType != 0) field("uart     ", UartName(d.uartType));
  }
  return out;
}

std::string FormatShow(const std::string& folder, const std::string& origin,
                       const std::vector<Entry>& entries) {
  std::string out = "ports folder: " + folder + " (" + origin + ")\n";
  std::vector<const Entry*> named;
  for (const Entry& e : entries) {
    if (ComNumber(e.name) != 0) named.push_back(&e);
  }
  std::sort(named.begin(), named.end(),
            [](const Entry* a, const Entry* b) { return ComNumber(a->name) < ComNumber(b->name); });
  if (named.empty()) out += "no entries\n";
  for (const Entry* e : named) {
    out += e->name + " -> " + e->target;
    if (!e->network && e->real.empty()) out += "  (dangling: no such device)";
    out += "\n";
  }
  return out;
}

}  // namespace qvports
