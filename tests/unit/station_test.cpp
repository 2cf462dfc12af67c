// The station's portable parts: its command line, the log record, watch mode's view of
// a port, and what it shows.
#include "station/station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "image_builder.h"
#include "station/arguments.h"
#include "station/presence.h"
#include "station/record.h"
#include "station/table.h"

namespace {

using station::Arguments;
using Words = std::vector<std::string>;

TEST(StationArguments, PortNamesRangesAndAll) {
  struct Case {
    Words words;
    bool watch;
    std::string log;
    Words ports;
  };
  const Words system = {"COM1", "COM2", "COM7"};
  const Case cases[] = {
      {{"img.obj", "COM1"}, false, "", {"COM1"}},
      {{"img.obj", "com3", "\\\\.\\COM12"}, false, "", {"COM3", "COM12"}},
      {{"--watch", "img.obj", "COM1-COM4"}, true, "", {"COM1", "COM2", "COM3", "COM4"}},
      {{"img.obj", "COM2-COM2", "--log", "x.jsonl"}, false, "x.jsonl", {"COM2"}},
      // Each port once, in the order first named.
      {{"img.obj", "COM3", "COM1-COM3", "COM3"}, false, "", {"COM3", "COM1", "COM2"}},
      {{"img.obj", "--all"}, false, "", {"COM1", "COM2", "COM7"}},
      {{"img.obj", "COM9", "--all"}, false, "", {"COM9", "COM1", "COM2", "COM7"}},
      {{"img.obj", "COM998-COM999"}, false, "", {"COM998", "COM999"}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto args = station::ParseArguments(c.words, system, error);
    ASSERT_TRUE(args) << c.words[0] << " " << error;
    EXPECT_EQ(args->imageFile, "img.obj");
    EXPECT_EQ(args->watch, c.watch);
    EXPECT_EQ(args->logFile, c.log);
    EXPECT_EQ(args->ports, c.ports);
  }
}

TEST(StationArguments, FaultsSayWhat) {
  struct Case {
    Words words;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no image named"},
      {{"img.obj"}, "no port named"},
      {{"img.obj", "--all"}, "--all: the system knows no port"},
      {{"img.obj", "COM0"}, "not a port: COM0 (ports are COM1 to COM999)"},
      {{"img.obj", "COM03"}, "not a port: COM03 (ports are COM1 to COM999)"},
      {{"img.obj", "COM4-COM2"}, "not a port: COM4-COM2 (ports are COM1 to COM999)"},
      {{"img.obj", "ttyS0"}, "not a port: ttyS0 (ports are COM1 to COM999)"},
      // The six-character names alone: a longer one would open another port or none.
      {{"img.obj", "COM1000"}, "not a port: COM1000 (ports are COM1 to COM999)"},
      {{"img.obj", "\\\\.\\COM1000"}, "not a port: \\\\.\\COM1000 (ports are COM1 to COM999)"},
      {{"--watch", "img.obj", "COM1-COM9999"},
       "not a port: COM1-COM9999 (ports are COM1 to COM999)"},
      {{"img.obj", "COM998-COM1000"}, "not a port: COM998-COM1000 (ports are COM1 to COM999)"},
      {{"img.obj", "COM1", "--log"}, "--log needs a file name"},
      {{"--fast", "img.obj", "COM1"}, "unknown option --fast"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(station::ParseArguments(c.words, {}, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(StationArguments, PortNameOfAWord) {
  EXPECT_EQ(station::PortName("COM1"), "COM1");
  EXPECT_EQ(station::PortName("cOm16"), "COM16");
  EXPECT_EQ(station::PortName("\\\\.\\COM22"), "COM22");
  EXPECT_EQ(station::PortName("COM999"), "COM999");
  EXPECT_EQ(station::PortName("COM1000"), "");
  EXPECT_EQ(station::PortName("COM9999"), "");
  EXPECT_EQ(station::PortName("COM"), "");
  EXPECT_EQ(station::PortName("COM1x"), "");
}

// One device under several names is taken once, by the first name given; names that
// lead nowhere stay, so that their open says why.
TEST(StationPorts, NamesOfOneDeviceAreTakenOnce) {
  const auto deviceOf = [](const std::string& name) -> platform::PortDevice {
    if (name == "COM1" || name == "COM4" || name == "COM6") return {"char 1", "/dev/ttyUSB0", ""};
    if (name == "COM2" || name == "COM5")
      return {"rfc2217://bench:4001", "rfc2217://bench:4001", ""};
    if (name == "COM3") return {"char 2", "/dev/ttyUSB1", ""};
    return {};
  };
  struct Case {
    Words ports;
    Words kept;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"COM1", "COM2", "COM3"}, {"COM1", "COM2", "COM3"}, {}},
      {{"COM4", "COM3", "COM1", "COM6"},
       {"COM4", "COM3"},
       {"COM4, COM1 and COM6 name one device (/dev/ttyUSB0): it is taken once, as COM4"}},
      {{"COM5", "COM7", "COM2", "COM8", "COM1", "COM4"},
       {"COM5", "COM7", "COM8", "COM1"},
       {"COM5 and COM2 name one device (rfc2217://bench:4001): it is taken once, as COM5",
        "COM1 and COM4 name one device (/dev/ttyUSB0): it is taken once, as COM1"}},
      {{"COM7", "COM8"}, {"COM7", "COM8"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports[0]);
    Words ports = c.ports;
    std::vector<std::string> texts;
    for (const station::MergedNames& m : station::MergeSameDevices(ports, deviceOf))
      texts.push_back(station::MergedText(m));
    EXPECT_EQ(ports, c.kept);
    EXPECT_EQ(texts, c.texts);
  }
}

// A port list that cannot be held under the open-file limit is refused before any port
// is opened, with the count that would fit.
TEST(StationPorts, APortListMustFitTheOpenFileLimit) {
  EXPECT_EQ(station::OpenFileShortage(999, 0), "");
  EXPECT_EQ(station::OpenFileShortage(999, 1048576), "");
  EXPECT_EQ(station::OpenFileShortage(240, 512), "");
  EXPECT_EQ(station::OpenFileShortage(241, 512),
            "241 ports need 514 open files, and this process may hold 512 (ulimit -n, its hard "
            "limit): name at most 240 ports, or raise the limit");
  EXPECT_EQ(station::OpenFileShortage(1, 8),
            "1 port needs 34 open files, and this process may hold 8 (ulimit -n, its hard "
            "limit): name at most 0 ports, or raise the limit");
}

// Covers the epoch, a leap day and a time before 1970. The added 3723004 ms are 1 h, 2 min, 3 s
// and 4 ms. At -1 ms the seconds must round down, to second -1 plus 999 ms; rounding towards zero
// would leave a negative millisecond part.
TEST(StationRecord, UtcTimestamps) {
  using namespace std::chrono;
  const auto at = [](long long ms) { return system_clock::time_point(milliseconds(ms)); };
  EXPECT_EQ(station::UtcTimestamp(at(0)), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(station::UtcTimestamp(at(951782400123)), "2000-02-29T00:00:00.123Z");
  EXPECT_EQ(station::UtcTimestamp(at(1798416000000 + 3723004)), "2026-12-28T01:02:03.004Z");
  EXPECT_EQ(station::UtcTimestamp(at(-1)), "1969-12-31T23:59:59.999Z");
}

TEST(StationRecord, JsonStringsEscapeWhatJsonNeeds) {
  EXPECT_EQ(station::JsonString("plain"), "\"plain\"");
  EXPECT_EQ(station::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(station::JsonString("x\r\ny\t\x01"), "\"x\\r\\ny\\t\\u0001\"");
  // The image's texts are single bytes of the system's code page: Latin-1 in UTF-8.
  EXPECT_EQ(station::JsonString("\xE9t\xE9"), "\"\xC3\xA9t\xC3\xA9\"");
}

TEST(StationRecord, OneLineHoldsEveryField) {
  station::ModuleRecord r;
  r.time = "2026-12-21T08:30:05.123Z";
  r.host = "line-3";
  r.port = "COM4";
  r.model = "Quorvatrine C";
  r.version = "v1.1";
  r.product = "Widget";
  r.firmware = "FW 1.0";
  r.checksum = 54343;
  r.slots = 2;
  r.packets = 8;
  r.status = 44;
  r.text = "044-Download successful!";
  r.durationMs = 1234;
  r.attempt = 2;
  r.device = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
  r.imageFile = "widget.obj";
  r.sha256 = "ab12";
  r.stationVersion = "1.6";
  EXPECT_EQ(
      station::JsonLine(r),
      "{\"schema\":2,\"time\":\"2026-12-21T08:30:05.123Z\",\"host\":\"line-3\",\"port\":\"COM4\","
      "\"model\":\"Quorvatrine C\",\"version\":\"v1.1\",\"product\":\"Widget\","
      "\"firmware\":\"FW 1.0\",\"checksum\":54343,\"slots\":2,\"packets\":8,"
      "\"status\":44,\"text\":\"044-Download successful!\",\"duration_ms\":1234,"
      "\"attempt\":2,\"device\":\"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0\","
      "\"image\":\"widget.obj\",\"sha256\":\"ab12\",\"station\":\"1.6\",\"lot\":null}\n");
  r.status = -1;
  r.lot = "PO-4471";
  EXPECT_NE(station::JsonLine(r).find("\"status\":null,"), std::string::npos);
  EXPECT_NE(station::JsonLine(r).find(",\"lot\":\"PO-4471\"}"), std::string::npos);
}

// A code is three digits and a dash at the start of the text. It is read as decimal despite the
// leading zero: 044 gives 44, where octal would give 36. Two digits are not enough, so 44-x gives
// -1.
TEST(StationRecord, StatusCodeOfAText) {
  EXPECT_EQ(station::StatusCode("044-Download successful!"), 44);
  EXPECT_EQ(station::StatusCode("021-Can not download"), 21);
  EXPECT_EQ(station::StatusCode("Could not open port: COM3.  Access Denied."), -1);
  EXPECT_EQ(station::StatusCode("44-x"), -1);
  EXPECT_EQ(station::StatusCode(""), -1);
}

TEST(StationPresence, ArrivalDownloadsOnceRemovalAfterMissesInARow) {
  using enum station::Presence;
  station::PresenceTracker p(3);
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_TRUE(p.Observe(kAnswered));  // a module arrived
  p.Served();
  // Still there, or one lost answer: no second download, no removal.
  EXPECT_FALSE(p.Observe(kAnswered));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kAnswered));
  EXPECT_EQ(p.state(), station::PresenceTracker::State::kServed);
  // Three misses in a row: removed; the next answer is a new module.
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_EQ(p.state(), station::PresenceTracker::State::kWaiting);
  EXPECT_TRUE(p.Observe(kAnswered));
}

// A port another program holds says nothing about the module behind it: however long it
// is held, the module that was served is not taken for removed, and the row of misses
// goes on across it. Only a port that is not there at all counts as empty.
TEST(StationPresence, APortThatCannotBeOpenedIsNoRemoval) {
  using enum station::Presence;
  station::PresenceTracker p(3);
  EXPECT_FALSE(p.Observe(kUnknown));  // waiting, and the port in use: nothing to serve
  EXPECT_TRUE(p.Observe(kAnswered));
  p.Served();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(p.Observe(kUnknown));
  EXPECT_EQ(p.state(), station::PresenceTracker::State::kServed);
  EXPECT_FALSE(p.Observe(kAnswered));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_FALSE(p.Observe(kUnknown));
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_EQ(p.state(), station::PresenceTracker::State::kServed);
  EXPECT_FALSE(p.Observe(kEmpty));
  EXPECT_EQ(p.state(), station::PresenceTracker::State::kWaiting);

  EXPECT_EQ(station::PresenceOfFailedOpen(comm::kErrorAccessDenied), kUnknown);
  EXPECT_EQ(station::PresenceOfFailedOpen(comm::kErrorFileNotFound), kEmpty);
  EXPECT_EQ(station::PresenceOfFailedOpen(comm::ErrnoCode(5)), kUnknown);  // EIO
}

// A port server that refuses or cannot be reached is a port that is not there; one that
// took the connection and never negotiated (it serves another client) is a port in use.
TEST(StationPresence, APortServerThatIsGoneIsNotThere) {
  using enum station::Presence;
  const auto code = [](std::errc e) { return comm::ErrnoCode(static_cast<int>(e)); };
  EXPECT_EQ(station::PresenceOfFailedOpen(code(std::errc::connection_refused)), kEmpty);
  EXPECT_EQ(station::PresenceOfFailedOpen(code(std::errc::host_unreachable)), kEmpty);
  EXPECT_EQ(station::PresenceOfFailedOpen(code(std::errc::network_unreachable)), kEmpty);
  EXPECT_EQ(station::PresenceOfFailedOpen(code(std::errc::timed_out)), kUnknown);
  EXPECT_EQ(station::PresenceOfFailedOpen(code(std::errc::connection_reset)), kUnknown);
}

TEST(StationOutput, PlainLinesAndSummary) {
  station::Outcome ok;
  ok.kind = EVT;
  ok.text = "044-Download successful!";
  EXPECT_EQ(station::PlainLine("COM3", ok), "COM3 EVT:044-Download successful!");
  station::Outcome bad;
  bad.text = "024-EEPROM verify failure.";
  EXPECT_EQ(station::PlainLine("COM12", bad), "COM12 ERR:024-EEPROM verify failure.");
  EXPECT_EQ(station::InterruptedLine("COM2"), "COM2 interrupted");
  EXPECT_EQ(station::OneLine("Access Denied.\r\nThis port"), "Access Denied. This port");
}

// The slots hold 3, 0 and 5 packets, so the total is 8 and an empty slot in the middle does no
// harm. Names are indexed by model number, so model 3 has its name at index 3.
TEST(StationImage, PacketsAndProbeNames) {
  qv::ImagePlan plan;
  plan.model = 3;
  plan.product = "Widget";
  plan.slots = {qv::GeneratedPackets(0, 3), qv::GeneratedPackets(1, 0), qv::GeneratedPackets(2, 5)};
  const image::ObjectImage img = qv::BuildImage(plan);
  EXPECT_EQ(station::TotalPackets(img), 8);
  // A product of its own names its model; the other models show no name.
  const identify::ModelNameList names = station::StationProbeNames(img);
  EXPECT_EQ(names[3], "Widget");
  EXPECT_EQ(names[2], "");
  // Just the product changes; the model stays 3. With the standard name in the image, the other
  // models get their names back.
  plan.product = "Quorvatrine C";
  const identify::ModelNameList standard = station::StationProbeNames(qv::BuildImage(plan));
  EXPECT_EQ(standard[3], "Quorvatrine C");
  EXPECT_EQ(standard[2], "Quorvatrine B");
}

}  // namespace
