#include "system_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "comm/port_name.h"

namespace fs = std::filesystem;

namespace qvports {
namespace {

using comm::Lower;
using comm::Trim;

// The first line of a small file; sysfs attributes and entry files are short.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened gives an empty string, so a missing sysfs attribute reads as an
  // empty one.
  if (in) std::getline(in, line);
  return Trim(line);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsAdapterName(const std::string& name) {
  return StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM");
}

// The USB device above a tty in sysfs: the first folder upwards with an idVendor.
void ReadUsbFacts(const std::string& root, const std::string& name, SerialDevice& device) {
  const std::string sysRoot = RealPath(UnderRoot(root, "/sys"));
  std::string dir = RealPath(UnderRoot(root, "/sys/class/tty/" + name + "/device"));
  // An empty sysRoot would be a prefix of every path and let the climb below leave sysfs.
  if (sysRoot.empty()) return;
  // The climb ends before /sys itself. An unresolved device link gives an empty dir, which fails
  // the size test, so the loop does not run and the USB fields keep their values.
  for (int depth = 0; depth < 16 && dir.size() > sysRoot.size() && StartsWith(dir, sysRoot);
       ++depth) {
    if (fs::exists(dir + "/idVendor")) {
      device.usb = true;
      device.vendorProduct = FirstLine(dir + "/idVendor") + ":" + FirstLine(dir + "/idProduct");
      device.maker = FirstLine(dir + "/manufacturer");
      device.product = FirstLine(dir + "/product");
      device.serial = FirstLine(dir + "/serial");
      return;
    }
    dir = fs::path(dir).parent_path().string();
  }
}

int UartType(const std::string& root, const std::string& name) {
  const std::string text = FirstLine(UnderRoot(root, "/sys/class/tty/" + name + "/type"));
  // Six digits at most keep std::stoi in range; a missing, longer or non-numeric attribute counts
  // as 0, which ScanDevices takes as no UART.
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::stoi(text);
}

// For COM3 and process 812 this gives ".COM3.qvports-812". The leading dot makes ReadEntries skip
// it, the process id keeps two running writers apart, and the shared folder keeps the rename
// within one directory.
std::string Temporary(const std::string& folder, const std::string& name) {
  return folder + "/." + name + ".qvports-" + std::to_string(getpid());
}

// The folder's names that are `name` in another case.
std::vector<std::string> OtherCases(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  // With `ec` a folder that cannot be opened yields no names instead of an exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n != name && Lower(n) == Lower(name)) found.push_back(n);
  }
  return found;
}

bool Commit(const std::string& temp, const std::string& folder, const std::string& name,
            std::string& why) {
  // The rename comes before the unlinks, so a failure here leaves the older entries as they were.
  if (std::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
    // The message is built before the unlink, which could overwrite errno.
    why = "cannot write " + folder + "/" + name + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  for (const std::string& other : OtherCases(folder, name))
    ::unlink((folder + "/" + other).c_str());
  return true;
}

bool MakeFolder(const std::string& folder, std::string& why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The folder's presence decides, not the result of create_directories, which is false for a
  // folder that already existed.
  if (fs::is_directory(folder)) return true;
  why = "cannot make the folder " + folder + (ec ? ": " + ec.message() : "");
  return false;
}

// The links of a /dev/serial folder, each given to the tty it leads to as `field`; a tty
// with several keeps the first in name order.
void ReadLinks(const std::string& folder, std::map<std::string, SerialDevice>& byName,
               std::string SerialDevice::*field) {
  std::error_code ec;
  std::vector<fs::path> links;
  for (const auto& e : fs::directory_iterator(folder, ec)) links.push_back(e.path());
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    std::error_code linkEc;
    if (!fs::is_symlink(fs::symlink_status(link, linkEc))) continue;
    const fs::path target = fs::read_symlink(link, linkEc);
    if (linkEc) continue;
    const fs::path node =
        (target.is_absolute() ? target : (link.parent_path() / target)).lexically_normal();
    SerialDevice& d = byName[node.filename().string()];
    if (!(d.*field).empty()) continue;
    if (d.tty.empty()) d.tty = node.string();
    d.*field = link.string();
  }
}

}  // namespace

std::string UnderRoot(const std::string& root, const std::string& path) {
  if (root.empty() || root == "/") return path;
  // One trailing slash is dropped, as `path` brings its own: "/srv/img/" and "/dev" give
  // "/srv/img/dev".
  return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

std::string RealPath(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? std::string() : real.string();
}

std::vector<SerialDevice> ScanDevices(const std::string& root) {
  std::map<std::string, SerialDevice> byName;  // by tty name
  std::error_code ec;
  ReadLinks(UnderRoot(root, "/dev/serial/by-id"), byName, &SerialDevice::byId);
  ReadLinks(UnderRoot(root, "/dev/serial/by-path"), byName, &SerialDevice::byPath);
  for (const auto& e : fs::directory_iterator(UnderRoot(root, "/sys/class/tty"), ec)) {
    const std::string name = e.path().filename().string();
    if (IsAdapterName(name) || (StartsWith(name, "ttyS") && UartType(root, name) != 0)) {
      SerialDevice& d = byName[name];
      if (d.tty.empty()) d.tty = UnderRoot(root, "/dev/" + name);
    }
  }
  std::vector<SerialDevice> devices;
  for (auto& [name, d] : byName) {
    d.real = RealPath(d.tty);
    if (d.real.empty()) continue;  // a link whose adapter is gone, or no node
    ReadUsbFacts(root, name, d);
    d.usb =
        d.usb || IsAdapterName(name) || StartsWith(fs::path(d.byId).filename().string(), "usb-");
    if (!d.usb) d.uartType = UartType(root, name);
    devices.push_back(d);
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return TtyOrder(a.tty, b.tty); });
  return devices;
}

std::vector<Entry> ReadEntries(const std::string& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    Entry e;
    e.name = item.path().filename().string();
    if (e.name[0] == '.') continue;
    const std::string path = item.path().string();
    std::error_code itemEc;
    // symlink_status looks at the entry itself; following the link would hide that it is one, and
    // a dangling link would seem absent.
    const fs::file_status status = fs::symlink_status(path, itemEc);
    if (fs::is_symlink(status)) {
      e.link = true;
      e.target = fs::read_symlink(path, itemEc).string();
      e.real = RealPath(path);
    } else if (fs::is_regular_file(status)) {
      e.target = FirstLine(path);
      e.network = IsNetworkAddress(e.target);
      if (!e.network && !e.target.empty()) {
        // A relative path in a file is resolved against the ports folder, as a symlink's would be,
        // and not against the working directory. For a network address `real` stays empty.
        e.real = RealPath(e.target[0] == '/' ? e.target : folder + "/" + e.target);
      }
    } else {
      e.target = path;
      e.real = RealPath(path);
    }
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool IsTty(const std::string& root, const std::string& path, std::string& why) {
  struct stat info {};
  // stat follows links, so an entry is judged by the node it leads to. `path` is used as given;
  // `root` serves only the sysfs lookup.
  if (::stat(path.c_str(), &info) != 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISCHR(info.st_mode)) {
    why = path + " is not a tty";
    return false;
  }
  // The kernel's own word, without opening the device: opening a serial port raises
  // its DTR and RTS lines, which resets many boards.
  const std::string subsystem =
      RealPath(UnderRoot(root, "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                                   std::to_string(minor(info.st_rdev)) + "/subsystem"));
  // A node numbered 188:0 is looked up as /sys/dev/char/188:0/subsystem, and the last part of the
  // resolved path names the subsystem.
  if (!subsystem.empty()) {
    if (fs::path(subsystem).filename() == "tty") return true;
    why = path + " is not a tty";
    return false;
  }
  // Devices sysfs does not list (ptys) are asked directly.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
  // becoming the controlling terminal.
  if (fd < 0) {
    if (errno == EBUSY) return true;  // held exclusively, which only a tty can be
    why = path + ": " + std::strerror(errno);
    return false;
  }
  const bool tty = ::isatty(fd) != 0;
  ::close(fd);
  if (!tty) why = path + " is not a tty";
  return tty;
}

bool WriteLinkEntry(const std::string& folder, const std::string& name, const std::string& target,
                    std::string& why) {
  if (!MakeFolder(folder, why)) return false;
  // symlink fails on an existing name, so a leftover temporary with the same process id is cleared
  // first.
  const std::string temp = Temporary(folder, name);
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) {
    why = "cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  return Commit(temp, folder, name, why);
}

bool WriteFileEntry(const std::string& folder, const std::string& name, const std::string& line,
                    std::string& why) {
  if (!MakeFolder(folder, why)) return false;
  const std::string temp = Temporary(folder, name);
  {
    std::ofstream out(temp, std::ios::trunc);
    out << line << "\n";
    // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it
    // and before the rename.
    out.close();
    if (!out) {
      why = "cannot write in " + folder;
      ::unlink(temp.c_str());
      return false;
    }
  }
  return Commit(temp, folder, name, why);
}

bool RemoveEntry(const std::string& folder, const std::string& name, std::string& why) {
  std::vector<std::string> names = OtherCases(folder, name);
  std::error_code ec;
  // A dangling link counts as present. So does a name whose status cannot be read: the unlink
  // below then reports the reason.
  if (fs::symlink_status(folder + "/" + name, ec).type() != fs::file_type::not_found) {
    names.push_back(name);
  }
  if (names.empty()) {
    why = name + " has no entry in " + folder;
    return false;
  }
  // A failure stops the loop; names unlinked before it stay removed.
  for (const std::string& n : names) {
    if (::unlink((folder + "/" + n).c_str()) != 0) {
      why = "cannot remove " + folder + "/" + n + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace qvports
