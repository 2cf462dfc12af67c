// qvports end to end: the real program on a fake /dev and /sys (--root) whose adapters
// are qvsim's ptys, and each case checked twice: the entries it leaves in the user's
// ports folder, and the tool's scan through that folder (the 111 lines). The image is
// for model D and no bench holds one, so each job ends after the scan with 023.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Builds one expected 111 line. An empty device means a port the tool cannot find, with n/a in the
// other fields. Otherwise `device` has to bring the VERSION and LOOPBACK fields along, as kModuleC
// does, and ECHO=Yes is fixed, so this form fits a port that echoes.
std::string Scan(const std::string& port, const std::string& device) {
  if (device.empty()) {
    return Inf("111-PORT=" + port + " DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a");
  }
  return Inf("111-PORT=" + port + " DEVICE=" + device + " ECHO=Yes");
}

class Qvports : public testing::Test {
 protected:
  void SetUp() override {
    qv::ImagePlan plan;
    plan.model = 4;
    plan.product = "Quorvatrine D";
    plan.slots = {qv::GeneratedPackets(0, 1)};
    const image::ObjectImage image = qv::BuildImage(plan);
    dir_.Write("a.obj", image.bytes.data(), image.bytes.size());
    // Just the home is made, not the ports folder in it: qvports has to create that on the first
    // assign or auto, and the list test needs a start without it.
    fs::create_directories(dir_.File("home"));
    fs::create_directories(Root() + "/dev/serial/by-id");
    fs::create_directories(Root() + "/sys/class/tty");
  }
  std::string Root() const { return dir_.File("root"); }
  std::string Folder() const { return dir_.File("home/.config/downloader/ports"); }

  // A USB adapter in the fake tree: /dev/NAME leads to `pty`, with a by-id link when
  // `byId` is given, and its USB facts in sysfs.
  void PlugIn(const std::string& name, const std::string& pty, const std::string& byId,
              const std::string& serial) {
    fs::create_symlink(pty, Root() + "/dev/" + name);
    if (!byId.empty()) fs::create_symlink("../../" + name, Root() + "/dev/serial/by-id/" + byId);
    const std::string usb = Root() + "/sys/devices/usb1/1-" + serial;
    fs::create_directories(usb + "/1-1:1.0/" + name);
    Put(usb + "/idVendor", "0403\n");
    Put(usb + "/idProduct", "6001\n");
    Put(usb + "/manufacturer", "FTDI\n");
    Put(usb + "/product", "FT232R USB UART\n");
    Put(usb + "/serial", serial + "\n");
    fs::create_directories(Root() + "/sys/class/tty/" + name);
    fs::create_symlink("../../../devices/usb1/1-" + serial + "/1-1:1.0/" + name,
                       Root() + "/sys/class/tty/" + name + "/device");
  }
  // A CH340 board without a serial number in the hub port `socket`: every such board
  // has the same by-id name, so only the last one plugged in keeps the link, as udev
  // leaves it; its by-path link names the socket.
  void PlugInSocket(const std::string& name, const std::string& pty, const std::string& socket) {
    fs::create_symlink(pty, Root() + "/dev/" + name);
    const std::string byId = Root() + "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0";
    fs::remove(byId);
    fs::create_symlink("../../" + name, byId);
    fs::create_directories(Root() + "/dev/serial/by-path");
    fs::create_symlink("../../" + name, SocketLink(socket));
    const std::string usb = Root() + "/sys/devices/usb1/1-1." + socket;
    fs::create_directories(usb + "/1-1." + socket + ":1.0/" + name);
    Put(usb + "/idVendor", "1a86\n");
    Put(usb + "/idProduct", "7523\n");
    Put(usb + "/product", "USB Serial\n");
    fs::create_directories(Root() + "/sys/class/tty/" + name);
    fs::create_symlink("../../../devices/usb1/1-1." + socket + "/1-1." + socket + ":1.0/" + name,
                       Root() + "/sys/class/tty/" + name + "/device");
  }
  std::string SocketLink(const std::string& socket) const {
    return Root() + "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1." + socket + ":1.0-port0";
  }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // The environment of a user with nothing set up. Both variables are removed because a value from
  // the shell that runs the tests would move the ports folder away from the fake home.
  RunOptions UserEnv() const {
    RunOptions options;
    options.env["HOME"] = dir_.File("home");
    options.unsetEnv = {"DOWNLOADER_PORTS", "XDG_CONFIG_HOME"};
    return options;
  }
  // Runs qvports as that user. The exit code is left to the caller, since refusals are tested too;
  // withRoot = false makes the program look at the machine's real /dev and /sys.
  RunResult Qv(const std::vector<std::string>& args, bool withRoot = true) {
    std::vector<std::string> argv{QVPORTS_BIN};
    if (withRoot) argv.insert(argv.end(), {"--root", Root()});
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProgram(argv, UserEnv());
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  std::string ScanOutput(const RunOptions& options) {
    const RunResult r = RunProgram({DOWNLOADER_BIN, "/NoPrompts", dir_.File("a.obj")}, options);
    EXPECT_FALSE(r.timedOut);
    return Visible(SortedScanLines(r.out));
  }
  std::string UserScan() { return ScanOutput(UserEnv()); }
  // `ports` holds the ports that should be found; the others of COM1 to COM4 become invalid-port
  // lines. Expected({}) is therefore four invalid ports and the 023 line, and a name above COM4 in
  // the map would have no effect.
  static std::string Expected(const std::map<std::string, std::string>& ports) {
    std::string out;
    for (const char* p : {"COM1", "COM2", "COM3", "COM4"}) {
      const auto it = ports.find(p);
      out += Scan(p, it == ports.end() ? "" : it->second);
    }
    return Visible(SortedScanLines(out + Err("023-No Quorvatrine D found.")));
  }
  // The folder's entries: name -> "-> link target" or "= first line".
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // With the error code a missing folder gives an empty map instead of an exception, so a test
    // can call this when the folder does not exist.
    for (const auto& e : fs::directory_iterator(Folder(), ec)) {
      const std::string name = e.path().filename().string();
      // symlink_status looks at the entry itself. Following the link would show a pty as a
      // character device and a dangling link as not there.
      if (fs::is_symlink(e.symlink_status())) {
        entries[name] = "-> " + fs::read_symlink(e.path()).string();
      } else {
        std::ifstream in(e.path());
        std::string line;
        std::getline(in, line);
        entries[name] = "= " + line;
      }
    }
    return entries;
  }

  TempDir dir_;
};

// A module's line: a pty carries no DSR, so the loopback test says No.
const std::string kModuleC = "Quorvatrine C VERSION=v1.1 LOOPBACK=No";
const std::string kModuleB = "Quorvatrine B VERSION=v1.0 LOOPBACK=No";

// The bench calls the pty COM1 but it is assigned as com2, so a module found at COM2 shows that
// the tool went through the user's folder, and that the name is stored in upper case.
TEST_F(Qvports, AssignedPtyShowsItsModuleInTheScan) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  const std::string pty = fs::read_symlink(bench.PortsDir() + "/COM1").string();
  const RunResult r = Qv({"assign", "com2", pty}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "COM2 -> " + pty + "\n");
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"COM2", "-> " + pty}}));
  EXPECT_EQ(UserScan(), Expected({{"COM2", kModuleC}}));

  // Assigning again replaces the entry; removing it makes the name a missing port.
  EXPECT_EQ(Qv({"assign", "COM2", pty}, false).exitCode, 0);
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Qv({"remove", "COM2"}, false).exitCode, 0);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(UserScan(), Expected({}));
}

TEST_F(Qvports, AnAdapterIsStoredByItsByIdLink) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  PlugIn("ttyUSB0", fs::read_symlink(bench.PortsDir() + "/COM1").string(),
         "usb-FTDI_FT232R_USB_UART_A1-if00-port0", "A1");
  const std::string byId = Root() + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";
  for (const std::string& device : {Root() + "/dev/ttyUSB0", byId}) {
    SCOPED_TRACE(device);
    const RunResult r = Qv({"assign", "COM3", device});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"COM3", "-> " + byId}}));
    EXPECT_EQ(UserScan(), Expected({{"COM3", kModuleC}}));
  }
  // The entry holds the by-id link while the heading shows the /dev name, so list has to match the
  // two as one device to print COM3 next to it.
  EXPECT_EQ(Qv({"list"}).out, Root() +
                                  "/dev/ttyUSB0  COM3\n"
                                  "  by-id    " +
                                  byId +
                                  "\n"
                                  "  usb      0403:6001\n"
                                  "  maker    FTDI\n"
                                  "  product  FT232R USB UART\n"
                                  "  serial   A1\n");
}

// As Windows does: each adapter without a name gets the lowest free number, and a
// number whose adapter is unplugged stays its own.
TEST_F(Qvports, AutoNamesEveryAdapterFromTheLowestFreeNumber) {
  // ttyUSB0 is plugged in first, yet ttyACM0 gets the lower number below: the expected order is
  // that of the device names, not of plugging in.
  SimBench bench({"COM1=C@1.1", "COM2=B@1.0"}, {"--no-timing"});
  PlugIn("ttyUSB0", fs::read_symlink(bench.PortsDir() + "/COM1").string(), "usb-FTDI_A1-if00-port0",
         "A1");
  PlugIn("ttyACM0", fs::read_symlink(bench.PortsDir() + "/COM2").string(), "", "B2");
  fs::create_directories(Folder());
  // The target does not exist, which is how an unplugged adapter looks. COM1 must stay taken, so
  // the numbers given out start at COM2.
  fs::create_symlink(Root() + "/dev/serial/by-id/usb-unplugged", Folder() + "/COM1");

  const RunResult r = Qv({"auto"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string byId = Root() + "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
  const std::map<std::string, std::string> named = {
      {"COM1", "-> " + Root() + "/dev/serial/by-id/usb-unplugged"},
      {"COM2", "-> " + Root() + "/dev/ttyACM0"},
      {"COM3", "-> " + byId}};
  EXPECT_EQ(r.out, "COM2 -> " + Root() + "/dev/ttyACM0\nCOM3 -> " + byId + "\n");
  EXPECT_EQ(Entries(), named);
  EXPECT_EQ(UserScan(), Expected({{"COM2", kModuleB}, {"COM3", kModuleC}}));

  const RunResult again = Qv({"auto"});
  EXPECT_EQ(again.out, "no USB adapter without a COM name\n");
  EXPECT_EQ(Entries(), named);

  EXPECT_EQ(Qv({"show"}).out,
            "ports folder: " + Folder() + " (the user's ports folder)\n" + "COM1 -> " + Root() +
                "/dev/serial/by-id/usb-unplugged  (dangling: no such device)\n" + "COM2 -> " +
                Root() + "/dev/ttyACM0\n" + "COM3 -> " + byId + "\n");
}

// Adapters with and without a by-id link, and of the on-board ports only those whose
// UART the kernel reports; a by-id link whose adapter is gone is not a device.
TEST_F(Qvports, ListShowsAdaptersAndTheUartsThatAreThere) {
  SimBench bench({"COM1=C@1.1", "COM2=echo"}, {"--no-timing"});
  PlugIn("ttyUSB0", fs::read_symlink(bench.PortsDir() + "/COM1").string(), "usb-FTDI_A1-if00-port0",
         "A1");
  PlugIn("ttyACM0", fs::read_symlink(bench.PortsDir() + "/COM2").string(), "", "B2");
  fs::create_symlink("../../ttyUSB7", Root() + "/dev/serial/by-id/usb-gone-if00-port0");
  // The /dev nodes are plain files, so list has to judge these ports by sysfs and not by opening a
  // terminal.
  for (const char* uart : {"ttyS0", "ttyS1"}) {
    fs::create_directories(Root() + "/sys/class/tty/" + uart);
    Put(Root() + "/dev/" + uart, "");
  }
  // Type 4 is listed as a 16550A; type 0 is the kernel's value for an unknown UART, so ttyS1 must
  // not appear.
  Put(Root() + "/sys/class/tty/ttyS0/type", "4\n");
  Put(Root() + "/sys/class/tty/ttyS1/type", "0\n");
  const std::string usb = "  usb      0403:6001\n  maker    FTDI\n  product  FT232R USB UART\n";
  const std::string acm = Root() + "/dev/ttyACM0  ";
  const std::string uart = Root() + "/dev/ttyS0  ";
  const std::string ftdi = Root() + "/dev/ttyUSB0  ";
  const std::string ftdiFacts = "\n  by-id    " + Root() +
                                "/dev/serial/by-id/usb-FTDI_A1-if00-port0\n" + usb +
                                "  serial   A1\n";
  // No folder yet: ttyS0 is COM1 by the fallback rule.
  EXPECT_EQ(Qv({"list"}).out, acm + "(no COM name)\n" + usb + "  serial   B2\n" + uart +
                                  "COM1\n  uart     16550A\n" + ftdi + "(no COM name)" + ftdiFacts);
  // auto creates the folder, and that ends the fallback rule: ttyS0 loses COM1 and ttyACM0 takes
  // it. The on-board port gets no name from auto.
  ASSERT_EQ(Qv({"auto"}).exitCode, 0);
  EXPECT_EQ(Qv({"list"}).out, acm + "COM1\n" + usb + "  serial   B2\n" + uart +
                                  "(no COM name)\n  uart     16550A\n" + ftdi + "COM2" + ftdiFacts);
  // An echo plug sits behind ttyACM0 because Scan writes ECHO=Yes for each port that is found; a
  // silent port would not fit.
  EXPECT_EQ(UserScan(), Expected({{"COM1", "none VERSION=n/a LOOPBACK=No"}, {"COM2", kModuleC}}));
}

// Identical adapters without a serial number are told apart by their sockets: the
// fixture names them in the order of the hub's ports (2 before 10), and a board moved
// to another socket takes that socket's name.
TEST_F(Qvports, FixtureNamesTheSocketsInTheirOrder) {
  SimBench bench({"COM1=C@1.1", "COM2=B@1.0", "COM3=echo"}, {"--no-timing"});
  const auto pty = [&](const char* port) {
    return fs::read_symlink(bench.PortsDir() + "/" + port).string();
  };
  PlugInSocket("ttyUSB0", pty("COM1"), "10");
  PlugInSocket("ttyUSB1", pty("COM2"), "2");

  const RunResult r = Qv({"fixture", "COM1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "COM1 -> " + SocketLink("2") + "\nCOM2 -> " + SocketLink("10") + "\n");
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"COM1", "-> " + SocketLink("2")},
                                                           {"COM2", "-> " + SocketLink("10")}}));
  EXPECT_EQ(UserScan(), Expected({{"COM1", kModuleB}, {"COM2", kModuleC}}));
  const std::string list = Qv({"list"}).out;
  EXPECT_NE(list.find("  by-path  " + SocketLink("2") + "\n"), std::string::npos) << list;

  // A station's record names the socket the module was in.
  RunOptions station = UserEnv();
  station.workingDirectory = dir_.path();
  const RunResult st = RunProgram({QVSTATION_BIN, "--log", "log.jsonl", "a.obj", "COM1"}, station);
  EXPECT_EQ(st.exitCode, 1) << st.err;  // the image is for model D: 023
  EXPECT_NE(ReadAll(dir_.File("log.jsonl")).find("\"device\":\"" + SocketLink("2") + "\""),
            std::string::npos)
      << ReadAll(dir_.File("log.jsonl"));

  // The boards trade sockets: udev moves the by-path links, the names stay with the sockets.
  fs::remove(SocketLink("2"));
  fs::remove(SocketLink("10"));
  fs::create_symlink("../../ttyUSB0", SocketLink("2"));
  fs::create_symlink("../../ttyUSB1", SocketLink("10"));
  EXPECT_EQ(UserScan(), Expected({{"COM1", kModuleC}, {"COM2", kModuleB}}));

  // One socket by hand, and a third board from COM3 on; a board that already has a name
  // under another number is named, with a warning.
  PlugInSocket("ttyUSB2", pty("COM3"), "3");
  const RunResult one = Qv({"assign", "--by-path", "COM4", Root() + "/dev/ttyUSB2"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "COM4 -> " + SocketLink("3") + "\n");
  const RunResult from3 = Qv({"fixture", "COM3", "ttyUSB2"});
  EXPECT_EQ(from3.exitCode, 0) << from3.err;
  EXPECT_EQ(from3.out, "COM3 -> " + SocketLink("3") + "\n");
  EXPECT_NE(from3.err.find("warning: COM4 names " + fs::canonical(pty("COM3")).string() + " too"),
            std::string::npos)
      << from3.err;
}

TEST_F(Qvports, ANetworkPortIsStoredAsAFile) {
  SimBench bench({"COM1=C@1.1,rfc2217"}, {"--no-timing"});
  std::ifstream entry(bench.PortsDir() + "/COM1");
  std::string url;
  std::getline(entry, url);
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u);
  const RunResult r = Qv({"assign", "COM4", url});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"COM4", "= " + url}}));
  // Behind RFC 2217 the board's DSR link answers the loopback test.
  EXPECT_EQ(UserScan(), Expected({{"COM4", "Quorvatrine C VERSION=v1.1 LOOPBACK=Yes"}}));
}

TEST_F(Qvports, BadInputIsRefusedAndTheFolderStaysAsItWas) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  const std::string pty = fs::read_symlink(bench.PortsDir() + "/COM1").string();
  ASSERT_EQ(Qv({"assign", "COM1", pty}).exitCode, 0);
  dir_.Write("plain-file", "x");
  const std::map<std::string, std::string> before = Entries();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"assign", "COM0", pty}, "'COM0' is not a port name: the names are COM1 to COM999"},
      {{"assign", "COM1000", pty}, "'COM1000' is not a port name: the names are COM1 to COM999"},
      {{"remove", "COM1000"}, "'COM1000' is not a port name: the names are COM1 to COM999"},
      {{"assign", "LPT1", pty}, "'LPT1' is not a port name"},
      {{"assign", "COM1", dir_.File("plain-file")}, dir_.File("plain-file") + " is not a tty"},
      {{"assign", "COM1", "/dev/null"}, "/dev/null is not a tty"},
      {{"assign", "COM1", dir_.File("nothing-here")}, "No such file or directory"},
      {{"assign", "COM1", "rfc2217://bench"}, "is not a network port: write rfc2217://HOST:PORT"},
      {{"assign", "COM1", "rfc2217://bench:0"}, "is not a network port"},
      {{"assign", "COM1", "rfc2217://bench:70000"}, "is not a network port"},
      {{"remove", "COM9"}, "COM9 has no entry in " + Folder()},
      {{"remove", "COMX"}, "'COMX' is not a port name"},
      {{"assign", "COM1"}, "bad command: assign"},
      {{"assign", "--by-path", "COM1", pty}, pty + " has no /dev/serial/by-path link"},
      {{"fixture", "COM1"}, "no USB adapter with a /dev/serial/by-path link"},
      {{"fixture", "COM0"}, "'COM0' is not a port name"},
      {{"fixture", "COM1", pty}, pty + " has no /dev/serial/by-path link"},
      {{"frobnicate"}, "bad command: frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const RunResult r = Qv(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("qvports: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Entries(), before);
  }
  EXPECT_EQ(UserScan(), Expected({{"COM1", kModuleC}}));
}

// A second COM name for a device that has one is written (a fixture may be renumbered)
// and warned of; so is a second name of one network address. The highest name, COM999,
// is one the tool opens.
TEST_F(Qvports, ASecondNameOfOneDeviceIsWarnedOf) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  const std::string pty = fs::read_symlink(bench.PortsDir() + "/COM1").string();
  const std::string other = fs::read_symlink(bench.PortsDir() + "/COM2").string();
  const std::string real = fs::canonical(pty).string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"assign", "COM1", pty}, ""},
      {{"assign", "COM2", other}, ""},
      {{"assign", "COM999", pty},
       "qvports: warning: COM1 names " + real +
           " too: a station given both names takes the device once\n"},
      // The name itself is replaced, not a second one.
      {{"assign", "COM999", pty},
       "qvports: warning: COM1 names " + real +
           " too: a station given both names takes the device once\n"},
      {{"assign", "COM1", pty},
       "qvports: warning: COM999 names " + real +
           " too: a station given both names takes the device once\n"},
      {{"assign", "COM5", "rfc2217://bench:4001"}, ""},
      {{"assign", "COM6", "rfc2217://bench:4001"},
       "qvports: warning: COM5 names rfc2217://bench:4001 too: a station given both names "
       "takes the device once\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const RunResult r = Qv(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Entries().size(), 5u);
  EXPECT_TRUE(fs::is_symlink(Folder() + "/COM999"));
}

// Where the tool looks: DOWNLOADER_PORTS, then the user's ports folder
// ($XDG_CONFIG_HOME/downloader/ports, else ~/.config/downloader/ports).
TEST_F(Qvports, TheToolLooksInTheVariableThenInTheUsersFolder) {
  // Different models on different ports, so the scan tells which folder was read.
  SimBench variable({"COM1=C@1.1"}, {"--no-timing"});
  SimBench config({"COM2=B@1.0"}, {"--no-timing"});
  const std::string configPty = fs::read_symlink(config.PortsDir() + "/COM2").string();
  ASSERT_EQ(Qv({"assign", "COM2", configPty}).exitCode, 0);

  RunOptions both = UserEnv();
  both.env["DOWNLOADER_PORTS"] = variable.PortsDir();
  // The folders are not merged: COM2 stays invalid here although the user's folder has it.
  EXPECT_EQ(ScanOutput(both), Expected({{"COM1", kModuleC}}));
  EXPECT_EQ(UserScan(), Expected({{"COM2", kModuleB}}));

  // With XDG_CONFIG_HOME, the folder under it; qvports writes and the tool reads there.
  RunOptions xdg = UserEnv();
  // Replaces the list from UserEnv, which also names XDG_CONFIG_HOME, the variable set on the next
  // line.
  xdg.unsetEnv = {"DOWNLOADER_PORTS"};
  xdg.env["XDG_CONFIG_HOME"] = dir_.File("xdg");
  fs::create_directories(dir_.File("xdg/downloader/ports"));
  // An existing but empty folder means four invalid ports; the tool must not go on to the folder
  // under HOME, where COM2 still is.
  EXPECT_EQ(ScanOutput(xdg), Expected({}));
  const RunResult r = RunProgram({QVPORTS_BIN, "assign", "COM4", configPty}, xdg);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_.File("xdg/downloader/ports/COM4")));
  EXPECT_EQ(ScanOutput(xdg), Expected({{"COM4", kModuleB}}));

  // qvports shows the folder the tool would read.
  RunOptions named = UserEnv();
  named.env["DOWNLOADER_PORTS"] = variable.PortsDir();
  const RunResult show = RunProgram({QVPORTS_BIN, "show"}, named);
  EXPECT_EQ(
      show.out.rfind("ports folder: " + variable.PortsDir() + " (DOWNLOADER_PORTS)\nCOM1 -> ", 0),
      0u)
      << show.out;
  // A variable that names a missing folder is still obeyed: show reports it and does not turn to
  // the user's folder.
  named.env["DOWNLOADER_PORTS"] = dir_.File("no-such-folder");
  EXPECT_EQ(RunProgram({QVPORTS_BIN, "show"}, named).out,
            "DOWNLOADER_PORTS names " + dir_.File("no-such-folder") +
                ", which does not exist: every COM port is invalid\n");
  // Comes last, as it deletes the entry made above. With neither variable nor folder the fallback
  // applies, where COM1 is /dev/ttyS0.
  fs::remove_all(Folder());
  EXPECT_EQ(Qv({"show"}).out,
            "no ports folder (" + Folder() + " does not exist): COMn is /dev/ttyS(n-1)\n");
}

}  // namespace
