// qvports: lists the serial devices of a Linux system and gives them the COM names the
// tool scans, in the ports folder the tool reads.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "comm/port_name.h"
#include "platform/posix/comm_posix.h"
#include "port_rules.h"
#include "system_ports.h"

namespace {

constexpr char kUsage[] =
    "usage: qvports [--root DIR] COMMAND\n"
    "  list                 every serial device, its USB facts and its COM names\n"
    "  assign COMn DEVICE   COMn names DEVICE (a tty, stored by its /dev/serial/by-id\n"
    "                       link when it has one) or rfc2217://HOST:PORT\n"
    "  assign --by-path COMn DEVICE\n"
    "                       COMn names the USB socket DEVICE is plugged into (its\n"
    "                       /dev/serial/by-path link): any adapter in it takes the name\n"
    "  fixture COMn [DEVICE...]\n"
    "                       COMn, COMn+1, ... name the sockets of the USB adapters (or\n"
    "                       of the DEVICEs), in the order of the sockets\n"
    "  auto                 every USB adapter without a name gets the lowest free COMn\n"
    "  remove COMn          COMn names nothing any more\n"
    "  show                 the ports folder in use and its entries\n"
    "The folder is $DOWNLOADER_PORTS when set, else $XDG_CONFIG_HOME/downloader/ports\n"
    "(~/.config/downloader/ports). --root DIR reads /dev and /sys under DIR.\n"
    "Bad input is refused with a message and exit 2; the folder is left as it was.\n";

// Thrown to end the command from any depth; main turns it into a message and an exit code. It does
// not derive from std::exception, so it needs a handler of its own.
struct Failure {
  // The exit status: 2 for a refused request, 1 when no home folder is known or an entry cannot be
  // written.
  int code;
  std::string message;
  bool usage = false;  // the command line itself is wrong
};

// Being noreturn, it can guard a dereference: after \"if (!number) Fail(...)\" the value is known
// to be present. It leaves the usage flag false; Run throws Failure directly where the usage text
// should follow.
[[noreturn]] void Fail(int code, const std::string& message) { throw Failure{code, message}; }

// The folder the tool reads, and where its name came from.
struct Folder {
  std::string path;
  std::string origin;
  bool exists = false;
  bool named = false;  // by DOWNLOADER_PORTS, which the tool then reads alone
  // Without a folder the tool falls back to /dev/ttyS(n-1); a named folder that is not
  // there leaves every port invalid instead.
  bool FallsBackToTtyS() const { return !exists && !named; }
};

// Settles which folder applies. DOWNLOADER_PORTS wins whenever it is set, and the home folders are
// then not consulted. A folder that does not exist yet is a valid result with exists left false,
// and each command decides what that means for it.
Folder FolderInUse() {
  Folder f;
  const char* variable = std::getenv("DOWNLOADER_PORTS");
  if (variable) {
    if (!*variable) Fail(2, "DOWNLOADER_PORTS is set but empty: it names no folder");
    f.path = variable;
    f.origin = "DOWNLOADER_PORTS";
    f.named = true;
  } else {
    f.path = platform::posix::UserPortsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    f.origin = "the user's ports folder";
    if (f.path.empty()) Fail(1, "no home folder: set HOME or DOWNLOADER_PORTS");
  }
  std::error_code ec;
  f.exists = std::filesystem::is_directory(f.path, ec);
  // Something that exists but is no folder, such as a plain file, is refused here, so callers only
  // have to tell present from absent.
  if (!f.exists && std::filesystem::exists(f.path, ec)) {
    Fail(2, f.path + " (" + f.origin + ") is not a folder");
  }
  return f;
}

std::string PortName(const std::string& word) {
  const int number = comm::ComNumber(word);
  if (number == 0)
    Fail(2, "'" + word + "' is not a port name: the names are " + comm::ComNameRange());
  return comm::ComName(number);
}

// Said before the entry is written: a second name of one device is allowed (a fixture
// may be renumbered), but a station given both would otherwise seem to have two ports.
void WarnOfSameDevice(const Folder& folder, const qvports::Entry& made) {
  if (!folder.exists) return;
  const std::string warning = qvports::SameDeviceWarning(
      made, qvports::SameDeviceNames(made, qvports::ReadEntries(folder.path)));
  if (!warning.empty()) std::cerr << "qvports: " << warning;
}

// The scanned device `device` names: a tty path, a /dev name, or one of its links.
qvports::SerialDevice DeviceNamed(const std::string& root, const std::string& device) {
  const std::string path =
      device.find('/') == std::string::npos ? qvports::UnderRoot(root, "/dev/" + device) : device;
  std::string why;
  if (!qvports::IsTty(root, path, why)) Fail(2, why);
  const std::string real = qvports::RealPath(path);
  for (const qvports::SerialDevice& d : qvports::ScanDevices(root)) {
    if (d.real == real) return d;
  }
  qvports::SerialDevice alone;
  alone.tty = std::filesystem::absolute(path).lexically_normal().string();
  alone.real = real;
  return alone;
}

// The warning of the other names of a device about to be named `name`.
void WarnOfOtherNames(const Folder& folder, const std::string& name,
                      const qvports::SerialDevice& device) {
  qvports::Entry made;
  made.name = name;
  made.real = device.real;
  WarnOfSameDevice(folder, made);
}

int AssignBySocket(const std::string& root, const std::string& nameWord,
                   const std::string& device) {
  const std::string name = PortName(nameWord);
  const Folder folder = FolderInUse();
  const qvports::SerialDevice d = DeviceNamed(root, device);
  if (qvports::SocketPath(d).empty()) {
    Fail(2, d.tty + " has no /dev/serial/by-path link: it is not in a USB socket udev names");
  }
  WarnOfOtherNames(folder, name, d);
  std::string why;
  if (!qvports::WriteLinkEntry(folder.path, name, qvports::SocketPath(d), why)) Fail(1, why);
  std::cout << name << " -> " << qvports::SocketPath(d) << "\n";
  return 0;
}

int Fixture(const std::string& root, const std::string& firstWord,
            const std::vector<std::string>& named) {
  const std::string first = PortName(firstWord);
  const Folder folder = FolderInUse();
  std::vector<qvports::SerialDevice> devices;
  if (named.empty()) {
    for (const qvports::SerialDevice& d : qvports::ScanDevices(root)) {
      if (d.usb) devices.push_back(d);
    }
  } else {
    for (const std::string& device : named) {
      qvports::SerialDevice d = DeviceNamed(root, device);
      for (const qvports::SerialDevice& seen : devices) {
        if (seen.real == d.real) Fail(2, device + " is named twice: it is " + seen.tty);
      }
      if (d.byPath.empty()) Fail(2, d.tty + " has no /dev/serial/by-path link");
      devices.push_back(d);
    }
  }
  std::vector<std::string> unnamed;
  std::string why;
  const std::vector<qvports::Assignment> made =
      qvports::FixtureAssignments(devices, comm::ComNumber(first), unnamed, why);
  if (!why.empty()) Fail(2, why);
  if (made.empty()) Fail(2, "no USB adapter with a /dev/serial/by-path link");
  for (const qvports::Assignment& a : made) {
    for (const qvports::SerialDevice& d : devices) {
      if (a.path == d.byPath) WarnOfOtherNames(folder, a.name, d);
    }
    if (!qvports::WriteLinkEntry(folder.path, a.name, a.path, why)) Fail(1, why);
    std::cout << a.name << " -> " << a.path << "\n";
  }
  for (const std::string& tty : unnamed) {
    std::cerr << "qvports: " << tty << " has no /dev/serial/by-path link: not named\n";
  }
  return 0;
}

int Assign(const std::string& root, const std::string& nameWord, const std::string& device) {
  const std::string name = PortName(nameWord);
  const Folder folder = FolderInUse();
  std::string why;
  if (qvports::IsNetworkAddress(device)) {
    const auto line = qvports::NetworkEntry(device);
    if (!line) Fail(2, "'" + device + "' is not a network port: write rfc2217://HOST:PORT");
    qvports::Entry made;
    made.name = name;
    made.network = true;
    made.target = *line;
    WarnOfSameDevice(folder, made);
    if (!qvports::WriteFileEntry(folder.path, name, *line, why)) Fail(1, why);
    std::cout << name << " -> " << *line << "\n";
    return 0;
  }
  const std::string path =
      device.find('/') == std::string::npos ? qvports::UnderRoot(root, "/dev/" + device) : device;
  if (!qvports::IsTty(root, path, why)) Fail(2, why);
  std::string stored = std::filesystem::absolute(path).lexically_normal().string();
  const std::string real = qvports::RealPath(path);
  for (const qvports::SerialDevice& d : qvports::ScanDevices(root)) {
    if (d.real == real && !d.byId.empty()) stored = d.byId;
  }
  qvports::Entry made;
  made.name = name;
  made.real = real;
  WarnOfSameDevice(folder, made);
  if (!qvports::WriteLinkEntry(folder.path, name, stored, why)) Fail(1, why);
  std::cout << name << " -> " << stored << "\n";
  return 0;
}

int Auto(const std::string& root) {
  const Folder folder = FolderInUse();
  // All assignments are worked out from one scan and one reading of the folder before the first is
  // written. If a write then fails, the entries already printed stay in place.
  const auto made =
      qvports::AutoAssignments(qvports::ScanDevices(root), qvports::ReadEntries(folder.path));
  std::string why;
  for (const qvports::Assignment& a : made) {
    if (!qvports::WriteLinkEntry(folder.path, a.name, a.path, why)) Fail(1, why);
    std::cout << a.name << " -> " << a.path << "\n";
  }
  if (made.empty()) std::cout << "no USB adapter without a COM name\n";
  return 0;
}

int Remove(const std::string& nameWord) {
  const std::string name = PortName(nameWord);
  const Folder folder = FolderInUse();
  std::string why;
  if (!folder.exists) Fail(2, name + " has no entry: " + folder.path + " does not exist");
  if (!qvports::RemoveEntry(folder.path, name, why)) Fail(2, why);
  return 0;
}

// Three outcomes: no folder and none named, where the ttyS fallback applies; a named folder that
// is missing, where no port works; and a folder whose entries are listed. The first two also
// return 0, since they are answers and not errors.
int Show() {
  const Folder folder = FolderInUse();
  if (folder.FallsBackToTtyS()) {
    std::cout << "no ports folder (" << folder.path << " does not exist): COMn is /dev/ttyS(n-1)\n";
    return 0;
  }
  if (!folder.exists) {
    std::cout << "DOWNLOADER_PORTS names " << folder.path
              << ", which does not exist: every COM port is invalid\n";
    return 0;
  }
  std::cout << qvports::FormatShow(folder.path, folder.origin, qvports::ReadEntries(folder.path));
  return 0;
}

int List(const std::string& root) {
  const Folder folder = FolderInUse();
  // A missing folder counts as having no entries, so devices are still listed. FormatList adds the
  // implied ttyS names only when the fallback applies, not when a named folder is missing.
  const std::vector<qvports::Entry> entries =
      folder.exists ? qvports::ReadEntries(folder.path) : std::vector<qvports::Entry>{};
  std::cout << qvports::FormatList(qvports::ScanDevices(root), entries, folder.FallsBackToTtyS());
  return 0;
}

int Run(std::vector<std::string> args) {
  std::string root = "/";
  if (args.size() >= 2 && args[0] == "--root") {
    root = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) throw Failure{2, "no command", true};
  const std::string& command = args[0];
  const std::size_t operands = args.size() - 1;
  if (command == "list" && operands == 0) return List(root);
  if (command == "show" && operands == 0) return Show();
  if (command == "auto" && operands == 0) return Auto(root);
  if (command == "remove" && operands == 1) return Remove(args[1]);
  if (command == "assign" && operands == 2) return Assign(root, args[1], args[2]);
  if (command == "assign" && operands == 3 && args[1] == "--by-path") {
    return AssignBySocket(root, args[2], args[3]);
  }
  if (command == "fixture" && operands >= 1) {
    return Fixture(root, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  throw Failure{2, "bad command: " + command, true};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    std::cerr << "qvports: " << f.message << "\n";
    if (f.usage) std::cerr << kUsage;
    return f.code;
  } catch (const std::exception& e) {
    std::cerr << "qvports: " << e.what() << "\n";
    return 1;
  }
}
