// The production station end to end: the real qvstation against simulated modules
// (qvsim), its lines, its exit status, its log and the packets each module stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/image_check.h"
#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/text_lines.h"
#include "support/tmux_pane.h"
#include "version.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<std::uint8_t>>;

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

// The per-port lines come as the ports finish: compared sorted, the summary last.
std::vector<std::string> SortedResults(const std::string& out, std::string& summary) {
  std::vector<std::string> lines = Lines(out);
  summary = lines.empty() ? "" : lines.back();
  if (!lines.empty()) lines.pop_back();
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Station : public testing::Test {
 protected:
  void WriteImage(const qv::ImagePlan& plan) {
    plan_ = plan;
    const image::ObjectImage img = qv::BuildImage(plan);
    checksum_ = image::FullImageCrc(img);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  RunOptions Options(const std::string& portsDir) const {
    RunOptions options;
    options.workingDirectory = dir_.path();
    options.env["DOWNLOADER_PORTS"] = portsDir;
    return options;
  }
  RunResult Run(const std::string& portsDir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{QVSTATION_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProgram(argv, Options(portsDir));
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  Packets Expected(int slot, int count = -1) const {
    Packets out;
    for (const auto& p : plan_.slots[static_cast<std::size_t>(slot)]) {
      if (count >= 0 && static_cast<int>(out.size()) == count) break;
      out.emplace_back(p.begin(), p.end());
    }
    return out;
  }

  TempDir dir_;
  qv::ImagePlan plan_;
  std::uint16_t checksum_ = 0;
};

// Sixteen modules at once: one vanishes in the middle of a slot, one refuses a packet
// (status 2), one port is held by another program, thirteen are good. Every good module
// stores the image exactly, every failure has its own text on its own port, and the
// held port is never touched.
TEST_F(Station, SixteenModulesAtOnceEachWithItsOwnResult) {
  WriteImage(qv::ModelPlan(3, {4, 3, 5}));
  std::vector<std::string> plans;
  for (int p = 1; p <= 16; ++p) {
    std::string plan = "COM" + std::to_string(p) + "=C@1.1";
    if (p == 5) plan += ",vanish=1.1";
    if (p == 9) plan += ",status=0.2=2";
    // Ptys and RFC 2217 ports side by side.
    if (p % 2 == 0) plan += ",rfc2217";
    plans.push_back(plan);
  }
  SimBench bench(plans, {"--no-timing"});
  const int held = ::open((bench.PortsDir() + "/COM13").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult r = Run(bench.PortsDir(), {"img.obj", "COM1-COM16"});
  ::close(held);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");

  std::vector<std::string> expected;
  for (int p = 1; p <= 16; ++p) {
    const std::string port = "COM" + std::to_string(p);
    if (p == 5)
      expected.push_back(port + " ERR:" + k025);
    else if (p == 9)
      expected.push_back(port + " ERR:024-EEPROM verify failure.");
    else if (p == 13)
      expected.push_back(port +
                         " ERR:Could not open port: COM13.  Access Denied. This port may "
                         "already be in use by another device.");
    else
      expected.push_back(port + " EVT:044-Download successful!");
  }
  std::sort(expected.begin(), expected.end());
  std::string summary;
  EXPECT_EQ(SortedResults(r.out, summary), expected);
  EXPECT_EQ(summary, "16 ports: 13 stored, 3 failed");

  bench.Stop();
  for (int p = 1; p <= 16; ++p) {
    const std::string port = "COM" + std::to_string(p);
    SCOPED_TRACE(port);
    if (p == 13) {
      for (int s = 0; s < 3; ++s) EXPECT_FALSE(bench.HasRecord(port, s));
    } else if (p == 5) {
      EXPECT_EQ(bench.StoredPackets(port, 0), Expected(0));
      EXPECT_EQ(bench.StoredPackets(port, 1), Expected(1, 1));
      EXPECT_FALSE(bench.HasRecord(port, 2));
    } else if (p == 9) {
      EXPECT_EQ(bench.StoredPackets(port, 0), Expected(0, 2));
      EXPECT_FALSE(bench.HasRecord(port, 1));
    } else {
      for (int s = 0; s < 3; ++s) EXPECT_EQ(bench.StoredPackets(port, s), Expected(s)) << s;
    }
  }
}

// A thread per port, each with a small stack: 200 ports fit in the address space of a
// 32-bit process (1 GiB here), where threads of the system's default stack (8 MiB) do
// not. The malloc arenas that each thread would reserve on a 64-bit system are held to
// two, so that the limit tells the stacks apart.
TEST_F(Station, TwoHundredPortsFitInTheAddressSpaceOfASmallProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit";
#endif
  WriteImage(qv::ModelPlan(3, {2}));
  constexpr int kPorts = 200;
  std::vector<std::string> plans;
  for (int p = 1; p <= kPorts; ++p) plans.push_back("COM" + std::to_string(p) + "=C@1.1");
  SimBench bench(plans, {"--no-timing"});
  RunOptions options = Options(bench.PortsDir());
  options.env["MALLOC_ARENA_MAX"] = "2";
  options.timeoutMs = 120000;
  const RunResult r = RunProgram({"/usr/bin/prlimit", "--as=1073741824", QVSTATION_BIN, "img.obj",
                                  "COM1-COM" + std::to_string(kPorts)},
                                 options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string summary;
  const std::vector<std::string> results = SortedResults(r.out, summary);
  EXPECT_EQ(summary, "200 ports: 200 stored, 0 failed");
  for (const std::string& line : results)
    EXPECT_NE(line.find(" EVT:044-Download successful!"), std::string::npos) << line;
}

// Every port's outcome is the tool's own text: no module, a refused version (021 with the
// company, 022 without), a module of another model, a port that does not exist.
TEST_F(Station, EachPortEndsWithTheToolsText) {
  struct Case {
    std::string company;
    std::string version021;
  };
  for (const Case& c : {Case{"Acme",
                             "021-Can not download to this version of the device.  "
                             "Contact Acme for updated software."},
                        Case{"", "022-Can not download to this version of the device."}}) {
    SCOPED_TRACE(c.company);
    qv::ImagePlan plan = qv::ModelPlan(3, {2});
    plan.company = c.company;
    WriteImage(plan);
    SimBench bench({"COM1=C@1.0", "COM2=none", "COM3=C@1.2,rfc2217", "COM4=E@1.3/40", "COM5=echo"},
                   {"--no-timing"});
    const RunResult r = Run(bench.PortsDir(), {"img.obj", "COM1-COM6"});
    EXPECT_EQ(r.exitCode, 1);
    std::string summary;
    const std::vector<std::string> expected = {
        "COM1 EVT:044-Download successful!",
        "COM2 ERR:023-No Quorvatrine C found.",
        "COM3 ERR:" + c.version021,
        "COM4 ERR:023-No Quorvatrine C found.",
        "COM5 ERR:023-No Quorvatrine C found.",
        "COM6 ERR:Could not open port: COM6.  This port does not exist or is not configured "
        "properly.",
    };
    EXPECT_EQ(SortedResults(r.out, summary), expected);
    EXPECT_EQ(summary, "6 ports: 1 stored, 5 failed");
    bench.Stop();
    EXPECT_FALSE(bench.HasRecord("COM3", 0));  // a refused version gets nothing
  }
}

TEST_F(Station, ExitStatusZeroOnlyWhenEveryPortStored) {
  WriteImage(qv::ModelPlan(2, {3, 1}));
  SimBench bench({"COM1=B@1.0", "COM2=B@1.0,rfc2217", "COM3=B@1.0"}, {"--no-timing"});
  const RunResult r = Run(bench.PortsDir(), {"img.obj", "--all"});
  EXPECT_EQ(r.exitCode, 0);
  std::string summary;
  EXPECT_EQ(SortedResults(r.out, summary),
            (std::vector<std::string>{"COM1 EVT:044-Download successful!",
                                      "COM2 EVT:044-Download successful!",
                                      "COM3 EVT:044-Download successful!"}));
  EXPECT_EQ(summary, "3 ports: 3 stored, 0 failed");
}

TEST_F(Station, UsageAndImageFaultsExitTwoWithoutTouchingAPort) {
  WriteImage(qv::ModelPlan(3, {1}));
  {
    const image::ObjectImage whole = qv::BuildImage(qv::ModelPlan(3, {1}));
    dir_.Write("short.obj", whole.bytes.data(), 100);
  }
  qv::ImagePlan empty = qv::ModelPlan(3, {});
  const image::ObjectImage none = qv::BuildImage(empty);
  dir_.Write("empty.obj", none.bytes.data(), none.bytes.size());
  image::ObjectImage bad = qv::BuildImage(qv::ModelPlan(3, {1}));
  bad.bytes[0] ^= 0xFF;
  qv::Seal(bad);
  dir_.Write("bad.obj", bad.bytes.data(), bad.bytes.size());
  fs::create_directory(dir_.File("folder.obj"));
  const std::string vast(100000, 'x');
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  struct Case {
    std::vector<std::string> args;
    std::string err;  // its first line
  };
  const Case cases[] = {
      {{}, "qvstation: no image named"},
      {{"img.obj"}, "qvstation: no port named"},
      {{"img.obj", "COM2-COM1"}, "qvstation: not a port: COM2-COM1 (ports are COM1 to COM999)"},
      // Beyond the six-character names, refused before any port is opened.
      {{"img.obj", "COM1", "COM1000"}, "qvstation: not a port: COM1000 (ports are COM1 to COM999)"},
      {{"--watch", "img.obj", "COM1-COM9999"},
       "qvstation: not a port: COM1-COM9999 (ports are COM1 to COM999)"},
      {{"img.obj", "COM1", "--log"}, "qvstation: --log needs a file name"},
      {{"img.obj", "COM1", "--log", dir_.File("no/such/folder/x.jsonl")},
       "qvstation: cannot open the log " + dir_.File("no/such/folder/x.jsonl") +
           ": No such file or directory."},
      // A vast word is repeated cut short, with its length.
      {{"img.obj", vast},
       "qvstation: not a port: " + vast.substr(0, 64) +
           "... (100000 characters) (ports are COM1 to COM999)"},
      {{"img.obj", "--" + vast},
       "qvstation: unknown option --" + vast.substr(0, 62) + "... (100002 characters)"},
      {{vast, "COM1"},
       "qvstation: 011-File not found: '" + vast.substr(0, 64) + "... (100000 characters)'."},
      {{"missing.obj", "COM1"}, "qvstation: 011-File not found: 'missing.obj'."},
      {{"folder.obj", "COM1"},
       "qvstation: Could not open file: 'folder.obj'.  It is a folder, not a file."},
      {{"short.obj", "COM1"},
       "qvstation: 012-Checksum Error.  Data is corrupt in file \"short.obj\"."},
      {{"bad.obj", "COM1"}, "qvstation: 014-Not proper object code file format."},
      {{"empty.obj", "COM1"},
       "qvstation: 045-Nothing to download: the image holds no program slots."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult r = Run(bench.PortsDir(), c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err).at(0), c.err);
  }
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
}

// One device under several names (a link to another entry, a link to the device
// itself, a second entry file with the same address) is taken once, by the first name,
// and the station says which names it merged. Two workers on one device would otherwise
// fight for it, or in watch mode serve the module again and again.
TEST_F(Station, OneDeviceUnderTwoNamesIsTakenOnce) {
  WriteImage(qv::ModelPlan(3, {2}));
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,rfc2217"}, {"--no-timing"});
  const std::string ports = bench.PortsDir();
  const std::string pty = fs::read_symlink(ports + "/COM1").string();
  fs::create_symlink("COM1", ports + "/COM3");
  fs::create_symlink(pty, ports + "/COM4");
  std::string address;
  std::getline(std::ifstream(ports + "/COM2"), address);
  std::ofstream(ports + "/COM5") << address << "\n";
  const RunResult r = Run(ports, {"img.obj", "COM1-COM5"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "qvstation: COM1, COM3 and COM4 name one device (" +
                       fs::canonical(pty).string() +
                       "): it is taken once, as COM1\n"
                       "qvstation: COM2 and COM5 name one device (" +
                       address + "): it is taken once, as COM2\n");
  std::string summary;
  EXPECT_EQ(SortedResults(r.out, summary),
            (std::vector<std::string>{"COM1 EVT:044-Download successful!",
                                      "COM2 EVT:044-Download successful!"}));
  EXPECT_EQ(summary, "2 ports: 2 stored, 0 failed");
  bench.Stop();
  EXPECT_EQ(bench.StoredPackets("COM1", 0), Expected(0));
  EXPECT_EQ(bench.StoredPackets("COM2", 0), Expected(0));
}

// The station raises its open-file limit to the hard one, so a line of many ports runs
// under a low soft limit (a port that could not be opened for want of a descriptor read
// as one that does not exist); a list that cannot fit under the hard limit is refused
// before any port is opened.
TEST_F(Station, ManyPortsUnderALowOpenFileLimit) {
  const std::string kPrlimit = "/usr/bin/prlimit";  // util-linux
  WriteImage(qv::ModelPlan(3, {1}));
  constexpr int kPorts = 200;
  std::vector<std::string> plans;
  for (int p = 1; p <= kPorts; ++p) plans.push_back("COM" + std::to_string(p) + "=C@1.1,rfc2217");
  SimBench bench(plans, {"--no-timing"});
  const std::string all = "COM1-COM" + std::to_string(kPorts);

  RunResult r = RunProgram({kPrlimit, "--nofile=256:256", QVSTATION_BIN, "img.obj", "COM1-COM999"},
                           Options(bench.PortsDir()));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "qvstation: 999 ports need 2030 open files, and this process may hold 256 (ulimit -n, "
            "its hard limit): name at most 112 ports, or raise the limit\n");

  r = RunProgram({kPrlimit, "--nofile=64:1024", QVSTATION_BIN, "img.obj", all},
                 Options(bench.PortsDir()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::string summary;
  const std::vector<std::string> results = SortedResults(r.out, summary);
  EXPECT_EQ(summary,
            std::to_string(kPorts) + " ports: " + std::to_string(kPorts) + " stored, 0 failed");
  for (const std::string& line : results)
    EXPECT_NE(line.find("EVT:044-Download successful!"), std::string::npos) << line;
  bench.Stop();
  EXPECT_EQ(bench.StoredPackets("COM1", 0), Expected(0));
  EXPECT_EQ(bench.StoredPackets("COM" + std::to_string(kPorts), 0), Expected(0));
}

// One JSON line per module, appended and flushed as each ends.
TEST_F(Station, LogHoldsOneRecordPerModule) {
  qv::ImagePlan plan = qv::ModelPlan(3, {3, 2});
  plan.firmware = "FW \"2\"";
  WriteImage(plan);
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,status=1.1=2", "COM3=none"}, {"--no-timing"});
  for (int run = 1; run <= 2; ++run) {
    const RunResult r = Run(bench.PortsDir(), {"--log", "station.jsonl", "--lot", "PO \"4471\"",
                                               "img.obj", "COM1-COM3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(ReadAll(dir_.File("station.jsonl"))).size(), 3u * run);
  }
  const std::vector<std::string> records = Lines(ReadAll(dir_.File("station.jsonl")));
  const std::string image =
      ",\"product\":\"Quorvatrine C\",\"firmware\":\"FW \\\"2\\\"\",\"checksum\":" +
      std::to_string(checksum_);
  struct Want {
    std::string port, found, rest;
  };
  const Want wants[] = {
      {"COM1", "\"model\":\"Quorvatrine C\",\"version\":\"v1.1\"",
       ",\"slots\":2,\"packets\":5,\"status\":44,\"text\":\"044-Download successful!\""},
      {"COM2", "\"model\":\"Quorvatrine C\",\"version\":\"v1.1\"",
       ",\"slots\":2,\"packets\":5,\"status\":24,\"text\":\"024-EEPROM verify failure.\""},
      {"COM3", "\"model\":\"\",\"version\":\"\"",
       ",\"slots\":0,\"packets\":0,\"status\":23,\"text\":\"023-No Quorvatrine C found.\""},
  };
  // The digest a person would take of the file.
  const RunResult sum = RunProgram({"/usr/bin/sha256sum", dir_.File("img.obj")});
  ASSERT_EQ(sum.exitCode, 0);
  const std::string stamp = ",\"attempt\":1,\"device\":\"";
  const std::string tail = "\",\"image\":\"img.obj\",\"sha256\":\"" + sum.out.substr(0, 64) +
                           "\",\"station\":\"" DOWNLOADER_VERSION_TEXT
                           "\",\"lot\":\"PO \\\"4471\\\"\"}";
  for (const Want& w : wants) {
    SCOPED_TRACE(w.port);
    int found = 0;
    for (const std::string& rec : records) {
      if (rec.find("\"port\":\"" + w.port + "\"") == std::string::npos) continue;
      ++found;
      EXPECT_EQ(rec.rfind("{\"schema\":2,\"time\":\"20", 0), 0u) << rec;
      // The port's entry links to qvsim's pty: the record names the pty.
      EXPECT_NE(rec.find(stamp + fs::read_symlink(bench.PortsDir() + "/" + w.port).string() +
                         "\",\"image\""),
                std::string::npos)
          << rec;
      EXPECT_EQ(rec.substr(rec.size() - tail.size()), tail) << rec;
      EXPECT_NE(rec.find("Z\",\"host\":\""), std::string::npos) << rec;
      EXPECT_NE(
          rec.find("\"port\":\"" + w.port + "\"," + w.found + image + w.rest + ",\"duration_ms\":"),
          std::string::npos)
          << rec;
      EXPECT_EQ(rec.back(), '}');
    }
    EXPECT_EQ(found, 2);
  }
}

// The logs read back: two runs, one in a lot of its own, a half line left by a full
// disk between them, and a log that is not there.
TEST_F(Station, ReportReadsTheLogsAndSkipsBadLines) {
  WriteImage(qv::ModelPlan(3, {2}));
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,status=0.1=2"}, {"--no-timing"});
  ASSERT_EQ(Run(bench.PortsDir(), {"--log", "a.jsonl", "img.obj", "COM1-COM2"}).exitCode, 1);
  { std::ofstream(dir_.File("a.jsonl"), std::ios::app) << "{\"schema\":2,\"time\":\"20"; }
  ASSERT_EQ(Run(bench.PortsDir(), {"--log", "b.jsonl", "--lot", "L2", "img.obj", "COM1"}).exitCode,
            0);
  // The half line has no line end of its own; the next run's records start after it.
  { std::ofstream(dir_.File("a.jsonl"), std::ios::app) << "\n"; }

  const RunResult table = Run(bench.PortsDir(), {"report", "a.jsonl", "b.jsonl"});
  EXPECT_EQ(table.exitCode, 0) << table.err;
  const std::vector<std::string> lines = Lines(table.out);
  ASSERT_GE(lines.size(), 3u) << table.out;
  EXPECT_EQ(lines[0], "2 logs, 3 records, 1 bad line skipped");
  EXPECT_EQ(lines[2].rfind("modules 3  stored 2  failed 1  retried 0  yield 66.7%", 0), 0u)
      << table.out;
  EXPECT_NE(table.out.find("sockets that fail most\n  COM2  1 failed of 1:\n"
                           "    1 x 024-EEPROM verify failure.\n"),
            std::string::npos)
      << table.out;

  const RunResult csv = Run(bench.PortsDir(), {"report", "--csv", "a.jsonl", "b.jsonl", "none"});
  EXPECT_EQ(csv.exitCode, 1);
  EXPECT_NE(csv.err.find("cannot read none"), std::string::npos) << csv.err;
  EXPECT_NE(csv.out.find("\nport,COM1,2,2,0,0,100.0,\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\nlot,L2,1,1,0,0,100.0,\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\nlot,(none),2,1,1,0,50.0,024-EEPROM verify failure.\n"),
            std::string::npos)
      << csv.out;
}

// The value of a record's field `name` ("status", "attempt"), as written: 25, "v1.1".
std::string Field(const std::string& record, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = record.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return record.substr(from, record.find_first_of(",}", from) - from);
}

// A module whose download fails with a line fault is downloaded again from its first
// slot while it still answers, up to --retries more times; a verify failure only with
// --retry-verify, a refusal never. Every attempt has its record and its line.
TEST_F(Station, RetriesDownloadAModuleAgainAfterALineFault) {
  WriteImage(qv::ModelPlan(3, {3, 2}));
  struct Case {
    const char* module;  // nostatus=0.1*1: the first download's packet 1 gets no status
    std::vector<std::string> rules;
    int exitCode;
    std::vector<std::string> attempts;  // status:attempt of each record
    std::vector<std::string> lines;
  };
  const std::string k024 = "024-EEPROM verify failure.";
  const std::string k021 =
      "021-Can not download to this version of the device.  Contact Acme for updated software.";
  const Case cases[] = {
      {"C@1.1,nostatus=0.1*1",
       {"--retries", "1"},
       0,
       {"25:1", "44:2"},
       {"COM1 ERR:" + k025 + " (attempt 1: again)",
        "COM1 EVT:044-Download successful! (attempt 2)"}},
      {"C@1.1,nostatus=0.1*1", {}, 1, {"25:1"}, {"COM1 ERR:" + k025}},
      {"C@1.1,nostatus=0.1",
       {"--retries", "2"},
       1,
       {"25:1", "25:2", "25:3"},
       {"COM1 ERR:" + k025 + " (attempt 1: again)", "COM1 ERR:" + k025 + " (attempt 2: again)",
        "COM1 ERR:" + k025 + " (attempt 3)"}},
      {"C@1.1,status=0.1=2*1", {"--retries", "1"}, 1, {"24:1"}, {"COM1 ERR:" + k024}},
      {"C@1.1,status=0.1=2*1",
       {"--retries", "1", "--retry-verify"},
       0,
       {"24:1", "44:2"},
       {"COM1 ERR:" + k024 + " (attempt 1: again)",
        "COM1 EVT:044-Download successful! (attempt 2)"}},
      {"C@1.2", {"--retries", "3"}, 1, {"21:1"}, {"COM1 ERR:" + k021}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + (c.rules.empty() ? "" : c.rules.back()));
    SimBench bench({std::string("COM1=") + c.module}, {"--no-timing"});
    std::error_code ec;
    fs::remove(dir_.File("log.jsonl"), ec);
    std::vector<std::string> args = c.rules;
    args.insert(args.end(), {"--log", "log.jsonl", "img.obj", "COM1"});
    const RunResult r = Run(bench.PortsDir(), args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    std::vector<std::string> attempts;
    for (const std::string& rec : Lines(ReadAll(dir_.File("log.jsonl"))))
      attempts.push_back(Field(rec, "status") + ":" + Field(rec, "attempt"));
    EXPECT_EQ(attempts, c.attempts);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    lines.pop_back();
    EXPECT_EQ(lines, c.lines);
    bench.Stop();
    if (c.exitCode == 0) {
      EXPECT_EQ(bench.StoredPackets("COM1", 0), Expected(0));
      EXPECT_EQ(bench.StoredPackets("COM1", 1), Expected(1));
    }
  }
  SimBench bench({"COM1=C@1.1,nostatus=0.1*1"}, {"--no-timing"});
  const RunResult r = Run(bench.PortsDir(), {"--retries", "1", "img.obj", "COM1"});
  EXPECT_EQ(Lines(r.out).back(), "1 port: 1 stored, 0 failed, 1 retried");
  for (const char* bad : {"x", "-1", "100", ""}) {
    const RunResult refused = Run(bench.PortsDir(), {"--retries", bad, "img.obj", "COM1"});
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_EQ(Lines(refused.err).at(0), "qvstation: --retries needs a number from 0 to 99");
  }
}

// Watch mode: a port waits for its module, downloads it once, waits for it to go, then
// serves the next. Modules come and go as qvsim instances start and stop; the station's
// ports folder links to the entries of whichever is running.
class StationWatch : public Station {
 protected:
  void SetUp() override { fs::create_directory(dir_.File("ports")); }
  // A pty's entry is linked, an RFC 2217 port's entry file copied.
  void Plug(const SimBench& bench, const std::string& port) {
    std::error_code ec;
    const std::string entry = bench.PortsDir() + "/" + port;
    fs::remove(dir_.File("ports/" + port), ec);
    if (fs::is_symlink(entry))
      fs::create_symlink(entry, dir_.File("ports/" + port));
    else
      fs::copy_file(entry, dir_.File("ports/" + port));
  }
  // How many reset pulses the port of `bench` has seen (an RFC 2217 port's line record).
  static int Resets(const SimBench& bench, const std::string& port) {
    const std::vector<std::string> lines =
        Lines(ReadAll(bench.RecordDir() + "/" + port + ".lines"));
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find(" break on") != std::string::npos;
    }));
  }
  std::unique_ptr<StartedProgram> StartStation(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QVSTATION_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<StartedProgram>(argv, Options(dir_.File("ports")));
  }
  std::size_t Records() { return Lines(ReadAll(dir_.File("log.jsonl"))).size(); }
};

TEST_F(StationWatch, ModulesThatComeAndGoAreEachServedOnce) {
  WriteImage(qv::ModelPlan(3, {3, 2}));
  auto station = StartStation({"--watch", "--log", "log.jsonl", "img.obj", "COM1", "COM2"});

  auto first = std::make_unique<SimBench>(std::vector<std::string>{"COM1=C@1.1,rfc2217"},
                                          std::vector<std::string>{"--no-timing"});
  Plug(*first, "COM1");
  ASSERT_TRUE(WaitUntil([&] { return Records() == 1; })) << station->Out();
  // A module that stays is identified again and again, and not served again.
  const int resets = Resets(*first, "COM1");
  ASSERT_TRUE(WaitUntil([&] { return Resets(*first, "COM1") >= resets + 4; }));
  EXPECT_EQ(Records(), 1u);
  first->Stop();
  EXPECT_EQ(first->StoredPackets("COM1", 0), Expected(0));
  EXPECT_EQ(first->StoredPackets("COM1", 1), Expected(1));
  first.reset();

  // The first module is gone: the fixture's port stays, nothing answers on it. Once the
  // station has found it silent three times in a row the module counts as removed.
  SimBench empty({"COM1=none,rfc2217"}, {"--no-timing"});
  Plug(empty, "COM1");
  ASSERT_TRUE(WaitUntil([&] { return Resets(empty, "COM1") >= 4; }));
  // Two new modules arrive, one of which refuses a packet.
  SimBench second({"COM1=C@1.1", "COM2=C@1.1,status=0.1=2"}, {"--no-timing"});
  Plug(second, "COM1");
  Plug(second, "COM2");
  ASSERT_TRUE(WaitUntil([&] { return Records() == 3; })) << station->Out();

  station->Signal(SIGINT);
  const RunResult r = station->Wait(30000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  std::string summary;
  EXPECT_EQ(SortedResults(r.out, summary),
            (std::vector<std::string>{"COM1 EVT:044-Download successful!",
                                      "COM1 EVT:044-Download successful!",
                                      "COM2 ERR:024-EEPROM verify failure."}));
  EXPECT_EQ(summary, "3 modules on 2 ports: 2 stored, 1 failed");
  second.Stop();
  EXPECT_EQ(second.StoredPackets("COM1", 1), Expected(1));
  EXPECT_EQ(second.StoredPackets("COM2", 0), Expected(0, 1));
}

// Whether the station holds the tty at `path` now: its exclusive open or its lock keeps
// another opener off.
bool StationHolds(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

// Waits until the station has taken the port at `path` `times` more times (each watch
// round opens it for the identification and closes it again).
bool SeenHeld(const std::string& path, int times) {
  int seen = 0;
  bool held = false;
  return WaitUntil([&] {
    const bool now = StationHolds(path);
    if (now && !held) ++seen;
    held = now;
    return seen >= times;
  });
}

// Another program holds a served module's port for 2.5 seconds (five watch rounds that
// cannot open it): the module is still plugged in and is not downloaded again.
// A socket whose modules keep failing is locked out after --lockout of them in a row: it
// takes no more modules (the next one waits, untouched) until the operator re-arms it, a
// line on standard input here; then the module in it is served.
TEST_F(StationWatch, ASocketThatKeepsFailingIsLockedOutUntilReArmed) {
  WriteImage(qv::ModelPlan(3, {2}));
  ASSERT_EQ(::mkfifo(dir_.File("commands").c_str(), 0600), 0);
  std::vector<std::string> argv{"/bin/sh",     "-c",      "exec \"$0\" \"$@\" < commands",
                                QVSTATION_BIN, "--watch", "--lockout",
                                "2",           "--log",   "log.jsonl",
                                "img.obj",     "COM1"};
  StartedProgram station(argv, Options(dir_.File("ports")));
  const int commands = ::open(dir_.File("commands").c_str(), O_WRONLY);
  ASSERT_GE(commands, 0);
  // Two modules on the socket, each refusing a packet, the socket empty between.
  {
    SimBench module({"COM1=C@1.1,status=0.0=2,rfc2217"}, {"--no-timing"});
    Plug(module, "COM1");
    ASSERT_TRUE(WaitUntil([&] { return Records() == 1; })) << station.Out();
    SimBench empty({"COM1=none,rfc2217"}, {"--no-timing"});
    Plug(empty, "COM1");
    ASSERT_TRUE(WaitUntil([&] { return Resets(empty, "COM1") >= 4; }));
  }
  SimBench second({"COM1=C@1.1,status=0.0=2,rfc2217"}, {"--no-timing"});
  Plug(second, "COM1");
  ASSERT_TRUE(WaitUntil([&] { return Records() == 2; })) << station.Out();
  const std::string locked =
      "COM1 locked out: check the fixture (2 failed in a row: ERR:024-EEPROM verify failure.; "
      "ERR:024-EEPROM verify failure.)\n";
  EXPECT_TRUE(WaitUntil([&] { return station.Out().find(locked) != std::string::npos; }))
      << station.Out();

  // A good module put in meanwhile is not even identified.
  SimBench good({"COM1=C@1.1,rfc2217"}, {"--no-timing"});
  Plug(good, "COM1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(Resets(good, "COM1"), 0);
  EXPECT_EQ(Records(), 2u);

  const std::string rearm = "rearm com1\nrearm COM1\nfrobnicate\n";
  ASSERT_EQ(::write(commands, rearm.data(), rearm.size()), static_cast<ssize_t>(rearm.size()));
  ASSERT_TRUE(WaitUntil([&] { return Records() == 3; })) << station.Out();
  station.Signal(SIGINT);
  const RunResult r = station.Wait(30000);
  ::close(commands);
  EXPECT_EQ(r.exitCode, 1);  // two modules failed
  EXPECT_NE(r.out.find(locked + "COM1 re-armed\nCOM1 is not locked out\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("qvstation: unknown command: frobnicate"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "3 modules on 1 port: 1 stored, 2 failed");
  good.Stop();
  EXPECT_EQ(good.StoredPackets("COM1", 0), Expected(0));
}

TEST_F(StationWatch, AServedPortHeldAWhileIsNotServedAgain) {
  WriteImage(qv::ModelPlan(3, {4, 4}));
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  Plug(bench, "COM1");
  Plug(bench, "COM2");
  const std::string tty = fs::canonical(bench.PortsDir() + "/COM1").string();
  auto station = StartStation({"--watch", "--log", "log.jsonl", "img.obj", "COM1", "COM2"});
  ASSERT_TRUE(WaitUntil([&] { return Records() == 2; })) << station->Out();

  // Taken between two of the station's rounds, as flock(1) would take it.
  int fd = -1;
  ASSERT_TRUE(WaitUntil([&] {
    fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ::close(fd);
  // Let go: the station identifies the module again, round after round.
  ASSERT_TRUE(SeenHeld(tty, 4));
  EXPECT_EQ(Records(), 2u);

  station->Signal(SIGINT);
  const RunResult r = station->Wait(30000);
  EXPECT_EQ(r.exitCode, 0);
  std::string summary;
  EXPECT_EQ(SortedResults(r.out, summary),
            (std::vector<std::string>{"COM1 EVT:044-Download successful!",
                                      "COM2 EVT:044-Download successful!"}));
  EXPECT_EQ(summary, "2 modules on 2 ports: 2 stored, 0 failed");
}

// Two watch stations on the same four ports keep each other off a port while one of them
// downloads (about two seconds, four of the other's rounds) and round after round after:
// neither takes that for a removal, so each serves each module once, not in turn for ever.
TEST_F(StationWatch, TwoStationsOnTheSamePortsServeEachModuleOnce) {
  WriteImage(qv::ModelPlan(3, {80}));
  const std::vector<std::string> ports = {"COM1", "COM2", "COM3", "COM4"};
  SimBench bench(
      {"COM1=C@1.1,rfc2217", "COM2=C@1.1,rfc2217", "COM3=C@1.1,rfc2217", "COM4=C@1.1,rfc2217"});
  for (const std::string& p : ports) Plug(bench, p);
  auto a = StartStation({"--watch", "--log", "a.jsonl", "img.obj", "COM1-COM4"});
  auto b = StartStation({"--watch", "--log", "b.jsonl", "img.obj", "COM1-COM4"});
  const auto records = [&](const std::string& log) { return Lines(ReadAll(dir_.File(log))); };
  ASSERT_TRUE(WaitUntil([&] { return records("a.jsonl").size() >= 4; })) << a->Out();
  ASSERT_TRUE(WaitUntil([&] { return records("b.jsonl").size() >= 4; })) << b->Out();
  // Many more rounds in which the two meet on the ports.
  std::vector<int> resets;
  for (const std::string& p : ports) resets.push_back(Resets(bench, p) + 10);
  ASSERT_TRUE(WaitUntil([&] {
    for (std::size_t i = 0; i < ports.size(); ++i)
      if (Resets(bench, ports[i]) < resets[i]) return false;
    return true;
  }));

  for (auto* station : {a.get(), b.get()}) {
    station->Signal(SIGINT);
    const RunResult r = station->Wait(30000);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string summary;
    EXPECT_EQ(SortedResults(r.out, summary),
              (std::vector<std::string>{
                  "COM1 EVT:044-Download successful!", "COM2 EVT:044-Download successful!",
                  "COM3 EVT:044-Download successful!", "COM4 EVT:044-Download successful!"}));
    EXPECT_EQ(summary, "4 modules on 4 ports: 4 stored, 0 failed");
  }
}

// Ctrl+C lets a download under way finish; a second one ends the station at once and
// names the ports it broke off.
TEST_F(StationWatch, CtrlCLetsDownloadsFinishASecondEndsAtOnce) {
  // Line timing: 128 packets take about three seconds.
  WriteImage(qv::ModelPlan(3, {128}));
  {
    SimBench bench({"COM1=C@1.1"});
    Plug(bench, "COM1");
    auto station = StartStation({"--watch", "--log", "log.jsonl", "img.obj", "COM1"});
    ASSERT_TRUE(WaitUntil([&] { return bench.HasRecord("COM1", 0); }));
    station->Signal(SIGINT);
    const RunResult r = station->Wait(30000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "COM1 EVT:044-Download successful!\n1 module on 1 port: 1 stored, 0 failed\n");
    bench.Stop();
    EXPECT_EQ(bench.StoredPackets("COM1", 0), Expected(0));
  }
  {
    SimBench bench({"COM1=C@1.1"});
    Plug(bench, "COM1");
    auto station = StartStation({"--watch", "--log", "log.jsonl", "img.obj", "COM1"});
    ASSERT_TRUE(WaitUntil([&] { return bench.HasRecord("COM1", 0); }));
    station->Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    station->Signal(SIGINT);
    const RunResult r = station->Wait(5000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "COM1 interrupted\n1 module on 1 port: 0 stored, 1 failed\n");
    const std::vector<std::string> records = Lines(ReadAll(dir_.File("log.jsonl")));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].find("\"status\":null,\"text\":\"interrupted\""), std::string::npos)
        << records[1];
  }
}

// On a terminal: the live table, redrawn in place, and the summary under it.
TEST_F(Station, LiveTableOnATerminal) {
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  WriteImage(qv::ModelPlan(3, {20, 20}));
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,rfc2217", "COM3=none"});
  Pane pane(tmux,
            "cd '" + dir_.path() + "' && TERM=xterm DOWNLOADER_PORTS='" + bench.PortsDir() + "' " +
                QVSTATION_BIN + " img.obj COM1-COM3; echo \"[done $?]\"; exec sleep 600",
            20, 100);
  // While the modules download, the bar moves.
  const std::string during = pane.WaitFor("downloading");
  EXPECT_NE(during.find("  Port  Found"), std::string::npos) << during;
  const std::string screen = pane.WaitFor("[done 1]");
  const std::vector<std::string> lines = Lines(screen);
  // Redrawn in place: one header and one line per port, however often it was drawn.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("  Port  Found", 0) == 0; }),
            1)
      << screen;
  const auto line = [&](const std::string& start) {
    for (const std::string& l : lines)
      if (l.find(start) == 2) return l;
    return std::string();
  };
  EXPECT_NE(line("COM1 ").find("C v1.1  stored  [####################] 100%"), std::string::npos)
      << screen;
  EXPECT_NE(line("COM1 ").find("044-Download successful!"), std::string::npos) << screen;
  EXPECT_NE(line("COM2 ").find("044-Download successful!"), std::string::npos) << screen;
  EXPECT_NE(line("COM3 ").find("none"), std::string::npos) << screen;
  EXPECT_NE(line("COM3 ").find("023-No Quorvatrine C found."), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 ports: 2 stored, 1 failed, yield 66 %\n"
                        "Take out as good: COM1, COM2\n"
                        "Check: COM3: no Quorvatrine C found\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("[done 1]"), std::string::npos) << screen;
  if (const char* shots = std::getenv("DOWNLOADER_SCREENSHOTS"))
    std::ofstream(std::string(shots) + "/qvstation-table.txt") << screen;
}

// At the table the operator re-arms a locked-out socket with one key, which the
// terminal neither echoes into the table nor keeps once the station has ended.
TEST_F(Station, TheKeyRReArmsALockedOutSocketAtTheTable) {
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  WriteImage(qv::ModelPlan(3, {2}));
  SimBench bench({"COM1=C@1.1,status=0.0=2"}, {"--no-timing"});
  Pane pane(tmux,
            // The shell outlives the Ctrl+C that ends the station (a trap, not an ignore,
            // which the station would inherit).
            "trap : INT; cd '" + dir_.path() + "' && TERM=xterm DOWNLOADER_PORTS='" +
                bench.PortsDir() + "' " + QVSTATION_BIN +
                " --watch --lockout 1 --log log.jsonl img.obj COM1; stty -a | grep -o ' echo ';"
                " echo \"[done $?]\"; exec sleep 600",
            24, 100);
  pane.WaitFor("check the fixture");
  EXPECT_EQ(Lines(ReadAll(dir_.File("log.jsonl"))).size(), 1u);
  // The failing module is still in: re-armed, it is served again, and fails again.
  pane.Keys({"r"});
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadAll(dir_.File("log.jsonl"))).size() == 2u; }));
  const std::string locked = pane.WaitFor("check the fixture");
  EXPECT_EQ(locked.find("COM1 r"), std::string::npos) << locked;  // no echo of the key
  pane.Keys({"C-c"});
  const std::string screen = pane.WaitFor("[done");
  // The terminal has its echo back.
  EXPECT_NE(screen.find("\n echo\n"), std::string::npos) << screen;
}

// Forty ports on a 24-line terminal: the table does not fit, so the compact view is drawn
// in place, within the screen, and the scrollback holds no copy of it.
TEST_F(Station, TableTallerThanTheScreenStaysWithinIt) {
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  WriteImage(qv::ModelPlan(3, {20, 20}));
  std::vector<std::string> plans;
  for (int i = 1; i <= 40; ++i)
    plans.push_back("COM" + std::to_string(i) + (i % 10 == 7 ? "=none" : "=C@1.1"));
  SimBench bench(plans);
  Pane pane(tmux,
            "cd '" + dir_.path() + "' && TERM=xterm DOWNLOADER_PORTS='" + bench.PortsDir() + "' " +
                QVSTATION_BIN + " img.obj COM1-COM40; echo \"[done $?]\"; exec sleep 600",
            24, 100);
  const std::string during = pane.WaitFor("downloading");
  const std::string screen = pane.WaitFor("[done ");
  const std::string history = pane.Capture();
  const std::vector<std::string> lines = Lines(history);
  const auto count = [&](const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  // One table in the whole history, however often it was drawn.
  EXPECT_EQ(count("  Port "), 1) << history;
  EXPECT_EQ(count("40 ports: "), 1) << history;
  // The four ports without a module need the operator and are shown with their text.
  for (const char* port : {"x COM7 ", "x COM17 ", "x COM27 ", "x COM37 "}) {
    EXPECT_EQ(count(port), 1) << port << "\n" << history;
    for (const std::string& l : lines) {
      if (l.rfind(port, 0) == 0) {
        EXPECT_NE(l.find("023-No Quorvatrine C found."), std::string::npos) << l;
      }
    }
  }
  EXPECT_NE(history.find("36 other ports: 36 done"), std::string::npos) << history;
  EXPECT_NE(history.find("40 ports: 36 stored, 4 failed, yield 90 %\n"), std::string::npos)
      << history;
  EXPECT_NE(history.find("Check: COM7, COM17, COM27, COM37: no Quorvatrine C found\n"),
            std::string::npos)
      << history;
  EXPECT_NE(history.find("[done 1]"), std::string::npos) << history;
  if (const char* shots = std::getenv("DOWNLOADER_SCREENSHOTS"))
    std::ofstream(std::string(shots) + "/qvstation-compact-table.txt") << screen;
}

}  // namespace
