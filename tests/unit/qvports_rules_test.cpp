// qvports' rules without a system: network addresses, the path an entry stores,
// the numbers `auto` gives, and the texts of `list` and `show`.
#include <gtest/gtest.h>

#include <algorithm>

#include "comm/port_name.h"
#include "port_rules.h"

using namespace qvports;

namespace {

// A USB adapter as the device scan would describe it. `real` equals `tty`, which is what links are
// matched against; an empty byId means the adapter has no by-id link.
SerialDevice Adapter(const std::string& tty, const std::string& byId) {
  SerialDevice d;
  d.tty = tty;
  d.byId = byId;
  d.real = tty;
  d.usb = true;
  return d;
}

// An entry that is a link whose target resolves to `real`. With an empty `real` it is a dangling
// link, and the caller then sets the target it points to in vain.
Entry LinkTo(const std::string& name, const std::string& real) {
  Entry e;
  e.name = name;
  e.link = true;
  e.target = real;
  e.real = real;
  return e;
}

}  // namespace

TEST(QvportsRules, NetworkAddressesNeedAHostAndAPort) {
  // A null second value means the address is refused. The scheme comes back in lower case, the
  // port must lie in 1 to 65535, and a host that contains colons needs brackets, or its end could
  // not be told from the port.
  const std::pair<const char*, const char*> cases[] = {
      {"rfc2217://bench:4001", "rfc2217://bench:4001"},
      {"RFC2217://10.0.0.5:1", "rfc2217://10.0.0.5:1"},
      {"rfc2217://[::1]:65535", "rfc2217://[::1]:65535"},
      {"rfc2217://bench", nullptr},
      {"rfc2217://bench:", nullptr},
      {"rfc2217://:4001", nullptr},
      {"rfc2217://bench:0", nullptr},
      {"rfc2217://bench:65536", nullptr},
      {"rfc2217://bench:40x1", nullptr},
      {"rfc2217://::1:4001", nullptr},
      {"rfc2217://[::1]4001", nullptr},
      {"rfc2217://a b:4001", nullptr},
      {"telnet://bench:4001", nullptr},
  };
  for (const auto& [text, entry] : cases) {
    SCOPED_TRACE(text);
    const auto got = NetworkEntry(text);
    EXPECT_EQ(got.has_value(), entry != nullptr);
    // Reads the result only when both sides have one, so a mismatch is reported by the check above
    // instead of dereferencing an empty optional.
    if (entry && got) {
      EXPECT_EQ(*got, entry);
    }
  }
  EXPECT_TRUE(IsNetworkAddress("Rfc2217://x"));
  EXPECT_FALSE(IsNetworkAddress("/dev/ttyUSB0"));
}

TEST(QvportsRules, TheLowestFreeNumberFromOne) {
  EXPECT_EQ(LowestFreeNumber({}), 1);
  EXPECT_EQ(LowestFreeNumber({1, 2, 4}), 3);
  EXPECT_EQ(LowestFreeNumber({2, 3}), 1);
  std::set<int> all;
  for (int n = 1; n <= 999; ++n) all.insert(n);
  EXPECT_EQ(LowestFreeNumber(all), 0);
}

TEST(QvportsRules, AnAdapterIsStoredByItsByIdLink) {
  // The by-id path is preferred over the tty name; an adapter without one falls back to its tty.
  EXPECT_EQ(PreferredPath(Adapter("/dev/ttyUSB0", "/dev/serial/by-id/usb-X")),
            "/dev/serial/by-id/usb-X");
  EXPECT_EQ(PreferredPath(Adapter("/dev/ttyACM0", "")), "/dev/ttyACM0");
}

TEST(QvportsRules, AutoNamesOnlyAdaptersWithoutANameAndKeepsTakenNumbers) {
  SerialDevice uart;
  uart.tty = uart.real = "/dev/ttyS0";
  uart.uartType = 4;
  // The uart is listed to show that `auto` passes over a port that is not USB.
  const std::vector<SerialDevice> devices = {
      Adapter("/dev/ttyACM0", ""), Adapter("/dev/ttyUSB0", "/dev/serial/by-id/usb-A"),
      Adapter("/dev/ttyUSB1", "/dev/serial/by-id/usb-B"), uart};
  Entry dangling = LinkTo("COM1", "");
  dangling.target = "/dev/serial/by-id/usb-gone";
  Entry network;
  network.name = "COM3";
  network.network = true;
  network.target = "rfc2217://bench:4001";
  // All three entries keep their numbers: COM1 though it dangles, "com2" though it is in lower
  // case, and COM3 though it is a network address. com2 also names /dev/ttyUSB1, which therefore
  // needs no new name.
  const std::vector<Entry> entries = {dangling, LinkTo("com2", "/dev/ttyUSB1"), network};
  const auto made = AutoAssignments(devices, entries);
  // Two adapters remain, and they get the lowest free numbers in device order: ttyACM0 takes 4 and
  // ttyUSB0 takes 5. The assert stops the test before made[1] is read from a shorter list.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "COM4");
  EXPECT_EQ(made[0].path, "/dev/ttyACM0");
  EXPECT_EQ(made[1].name, "COM5");
  EXPECT_EQ(made[1].path, "/dev/serial/by-id/usb-A");
  EXPECT_TRUE(
      AutoAssignments(devices, {LinkTo("COM1", "/dev/ttyACM0"), LinkTo("COM2", "/dev/ttyUSB0"),
                                LinkTo("COM3", "/dev/ttyUSB1")})
          .empty());
  // Two by-id links of one adapter give it one name.
  SerialDevice again = devices[1];
  // The copy keeps the same tty and real path and differs only in its link, so it must count as
  // the same adapter.
  again.byId = "/dev/serial/by-path/x";
  EXPECT_EQ(AutoAssignments({devices[1], again}, {}).size(), 1u);
}

TEST(QvportsRules, TtysAreOrderedAsPeopleCount) {
  std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/ttyACM0",
                                    "/dev/ttyS10"};
  // The text before the number is compared first, then the number by value: ttyUSB2 comes before
  // ttyUSB10, which plain string order would reverse.
  std::sort(names.begin(), names.end(), TtyOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS10",
                                             "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

// A hub's ports as udev names them: the numbers compare as numbers at every level.
TEST(QvportsRules, SocketsAreOrderedByTheirPortNumbers) {
  std::vector<std::string> paths = {
      "pci-0000:00:14.0-usb-0:1.10:1.0-port0", "pci-0000:00:14.0-usb-0:2:1.0-port0",
      "pci-0000:00:14.0-usb-0:1.2:1.0-port0", "pci-0000:00:14.0-usb-0:1.9.3:1.0-port0",
      "pci-0000:00:14.0-usb-0:1.9.12:1.0-port0"};
  std::sort(paths.begin(), paths.end(), SocketOrder);
  EXPECT_EQ(paths,
            (std::vector<std::string>{
                "pci-0000:00:14.0-usb-0:1.2:1.0-port0", "pci-0000:00:14.0-usb-0:1.9.3:1.0-port0",
                "pci-0000:00:14.0-usb-0:1.9.12:1.0-port0", "pci-0000:00:14.0-usb-0:1.10:1.0-port0",
                "pci-0000:00:14.0-usb-0:2:1.0-port0"}));
  EXPECT_FALSE(SocketOrder("usb-0:1.2", "usb-0:1.2"));
}

TEST(QvportsRules, TheFixtureNamesSocketsInOrderAndLeavesOutTheUnplaced) {
  SerialDevice a = Adapter("/dev/ttyUSB0", "");
  a.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.10:1.0-port0";
  SerialDevice b = Adapter("/dev/ttyUSB1", "");
  b.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.9:1.0-port0";
  const SerialDevice loose = Adapter("/dev/ttyACM0", "/dev/serial/by-id/usb-x");
  std::vector<std::string> unnamed;
  std::string why;
  const auto made = FixtureAssignments({a, loose, b}, 5, unnamed, why);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "COM5");
  EXPECT_EQ(made[0].path, b.byPath);
  EXPECT_EQ(made[1].name, "COM6");
  EXPECT_EQ(made[1].path, a.byPath);
  EXPECT_EQ(unnamed, std::vector<std::string>{"/dev/ttyACM0"});
  EXPECT_TRUE(why.empty());

  // Past the last name nothing is made, and the reason says how far it would go.
  unnamed.clear();
  const int last = comm::kLastComNumber;
  EXPECT_TRUE(FixtureAssignments({a, b}, last, unnamed, why).empty());
  EXPECT_NE(why.find("2 sockets from COM" + std::to_string(last)), std::string::npos) << why;
}

TEST(QvportsRules, ListAndShowTexts) {
  SerialDevice ftdi = Adapter("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
  ftdi.vendorProduct = "0403:6001";
  ftdi.maker = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serial = "A1";
  SerialDevice uart;
  uart.tty = uart.real = "/dev/ttyS1";
  uart.uartType = 4;
  // The entries are given as COM3, COM1 to show that the names of one device are put in order in
  // the text.
  const std::vector<Entry> entries = {LinkTo("COM3", "/dev/ttyUSB0"),
                                      LinkTo("COM1", "/dev/ttyUSB0")};
  // A uart has just its type to show, and uartType 4 is printed as 16550A. A device that no entry
  // resolves to is still listed, marked as having no name.
  EXPECT_EQ(FormatList({ftdi, uart}, entries, false),
            "/dev/ttyUSB0  COM1 COM3\n"
            "  by-id    /dev/serial/by-id/usb-FTDI_A1-if00-port0\n"
            "  usb      0403:6001\n"
            "  maker    FTDI\n"
            "  product  FT232R USB UART\n"
            "  serial   A1\n"
            "/dev/ttyS1  (no COM name)\n"
            "  uart     16550A\n");
  // Without a folder ttyS(n-1) is COMn.
  EXPECT_EQ(FormatList({uart}, {}, true), "/dev/ttyS1  COM2\n  uart     16550A\n");
  EXPECT_EQ(FormatList({}, {}, true), "no serial devices found\n");

  Entry dangling = LinkTo("COM2", "");
  dangling.target = "/dev/serial/by-id/usb-gone";
  Entry network;
  network.name = "COM10";
  network.network = true;
  network.target = "rfc2217://bench:4001";
  // Resolves to a real device, but "notes" is no COM name, so it must not appear in the text.
  Entry other = LinkTo("notes", "/dev/ttyUSB0");
  // Entries go in unsorted and come out by number, so COM10 follows COM2. An entry that is a
  // network address has no device behind it and is not called dangling.
  EXPECT_EQ(FormatShow("/home/u/.config/downloader/ports", "the user's ports folder",
                       {network, dangling, LinkTo("COM1", "/dev/ttyUSB0"), other}),
            "ports folder: /home/u/.config/downloader/ports (the user's ports folder)\n"
            "COM1 -> /dev/ttyUSB0\n"
            "COM2 -> /dev/serial/by-id/usb-gone  (dangling: no such device)\n"
            "COM10 -> rfc2217://bench:4001\n");
  EXPECT_EQ(FormatShow("/p", "DOWNLOADER_PORTS", {}),
            "ports folder: /p (DOWNLOADER_PORTS)\nno entries\n");
}

// A second COM name for a device that has one is allowed, and warned of: a station
// given both takes the device once.
TEST(QvportsRules, ASecondNameOfOneDeviceIsWarnedOf) {
  Entry network;
  network.name = "COM7";
  network.network = true;
  network.target = "rfc2217://bench:4001";
  const std::vector<Entry> entries = {
      LinkTo("COM1", "/dev/ttyUSB0"),  LinkTo("COM3", "/dev/ttyUSB1"),
      LinkTo("com4", "/dev/ttyUSB0"),  LinkTo("COM5", ""),
      LinkTo("other", "/dev/ttyUSB0"), network};
  struct Case {
    Entry made;
    std::vector<std::string> names;
    std::string warning;
  };
  Entry sameNetwork = network;
  sameNetwork.name = "COM8";
  sameNetwork.target = "RFC2217://bench:4001";
  Entry otherNetwork = sameNetwork;
  otherNetwork.target = "rfc2217://bench:4002";
  const Case cases[] = {
      {LinkTo("COM2", "/dev/ttyUSB0"),
       {"COM1", "com4"},
       "warning: COM1 and com4 name /dev/ttyUSB0 too: a station given both names takes the "
       "device once\n"},
      {LinkTo("COM2", "/dev/ttyUSB1"),
       {"COM3"},
       "warning: COM3 names /dev/ttyUSB1 too: a station given both names takes the device "
       "once\n"},
      // The name itself, in any case, is replaced, not a second name.
      {LinkTo("COM3", "/dev/ttyUSB1"), {}, ""},
      {LinkTo("COM2", "/dev/ttyUSB9"), {}, ""},
      {LinkTo("COM2", ""), {}, ""},
      {sameNetwork,
       {"COM7"},
       "warning: COM7 names RFC2217://bench:4001 too: a station given both names takes the "
       "device once\n"},
      {otherNetwork, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made.name + " " + c.made.real + c.made.target);
    const std::vector<std::string> names = SameDeviceNames(c.made, entries);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(SameDeviceWarning(c.made, names), c.warning);
  }
}
