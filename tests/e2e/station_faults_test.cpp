// The production station where the host is hostile: a log that cannot take its records
// (a full device, a file size limit, a FIFO without a reader), no standard output, no
// thread to spare, ports folder entries that are no serial port, a name lookup that
// fails. Each failure is said with its reason, and nothing goes where it does not belong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes start threads and take preloading badly.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string k044 = "EVT:044-Download successful!";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class StationFaults : public testing::Test {
 protected:
  void SetUp() override {
    const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, {3, 2}));
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
    fs::create_directory(dir_.File("ports"));
  }
  RunResult Run(const std::string& portsDir, const std::vector<std::string>& args,
                const std::vector<std::string>& before = {}, RunOptions options = {}) {
    std::vector<std::string> argv = before;
    argv.push_back(QVSTATION_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    options.workingDirectory = dir_.path();
    options.env["DOWNLOADER_PORTS"] = portsDir;
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  TempDir dir_;
};

// Every record the log cannot take is said at once, with the reason, and fails the run
// although every module stored the image; what did go in is whole lines only (a record
// cut off at the limit is taken back).
TEST_F(StationFaults, RecordsTheLogCannotTakeAreReportedAndFailTheRun) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1", "COM3=C@1.1"}, {"--no-timing"});
  // One record's length, to set a file size limit in the middle of the second.
  ASSERT_EQ(Run(bench.PortsDir(), {"--log", "one.jsonl", "img.obj", "COM1"}).exitCode, 0);
  const std::size_t record = ReadAll(dir_.File("one.jsonl")).size();
  ASSERT_GT(record, 200u);
  const std::string limit = "--fsize=" + std::to_string(record + record / 2);
  struct Case {
    std::string log;
    std::vector<std::string> before;
    std::size_t written;  // records in the log afterwards
    std::string reason;
  };
  const Case cases[] = {
      {"/dev/full", {}, 0, "No space left on device."},
      {dir_.File("limited.jsonl"), {"/usr/bin/prlimit", limit, "--"}, 1, "File too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const RunResult r = Run(bench.PortsDir(), {"--log", c.log, "img.obj", "COM1-COM3"}, c.before);
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out.back(), "3 ports: 3 stored, 0 failed");
    out.pop_back();
    EXPECT_EQ(Sorted(out),
              (std::vector<std::string>{"COM1 " + k044, "COM2 " + k044, "COM3 " + k044}));
    const std::vector<std::string> errors = Lines(r.err);
    EXPECT_EQ(errors.size(), 3 - c.written) << r.err;
    for (const std::string& e : errors)
      EXPECT_EQ(e.rfind("qvstation: the log " + c.log + ": the record of COM", 0), 0u) << e;
    for (const std::string& e : errors)
      EXPECT_EQ(e.substr(e.size() - c.reason.size() - 10), " is lost: " + c.reason) << e;
    if (c.log == "/dev/full") continue;
    const std::string log = ReadAll(c.log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::vector<std::string> records = Lines(log.substr(0, log.size() - 1));
    EXPECT_EQ(records.size(), c.written) << log;
    for (const std::string& line : records) {
      EXPECT_EQ(line.rfind("{\"schema\":2,\"time\":", 0), 0u) << line;
      EXPECT_EQ(line.back(), '}') << line;
    }
  }
}

// A FIFO as the log: without a reader it is refused at once, before any port is touched;
// with one, the reader gets the records.
TEST_F(StationFaults, LogOnAFifoNeverHoldsTheStart) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  const std::string fifo = dir_.File("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunOptions quick;
  quick.timeoutMs = 20000;
  const RunResult refused = Run(bench.PortsDir(), {"--log", fifo, "img.obj", "COM1"}, {}, quick);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "qvstation: cannot open the log " + fifo + ": No program reads this FIFO.\n");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const RunResult r = Run(bench.PortsDir(), {"--log", fifo, "img.obj", "COM1"}, {}, quick);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  char buffer[4096];
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  const std::string got(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got.rfind("{\"schema\":2,\"time\":", 0), 0u) << got;
  EXPECT_NE(got.find("\"port\":\"COM1\""), std::string::npos) << got;
  EXPECT_EQ(got.back(), '\n');
  bench.Stop();
  EXPECT_TRUE(bench.HasRecord("COM1", 0));
}

// Standard output closed: the station refuses to run before it opens a port or its log,
// so no result line can go down a module's line or into the log.
TEST_F(StationFaults, ClosedStandardOutputIsRefusedBeforeAnyPortIsTouched) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  RunOptions closed;
  closed.output = RunOptions::Output::Closed;
  for (const bool withLog : {false, true}) {
    SCOPED_TRACE(withLog);
    std::vector<std::string> args = {"img.obj", "COM1", "COM2"};
    if (withLog) args.insert(args.begin(), {"--log", "log.jsonl"});
    const RunResult r = Run(bench.PortsDir(), args, {}, closed);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "qvstation: standard output is closed: the results need somewhere to go "
              "(redirect it to a file, or to /dev/null to keep only the log)\n");
    EXPECT_FALSE(fs::exists(dir_.File("log.jsonl")));
  }
  bench.Stop();
  for (const std::string port : {"COM1", "COM2"})
    for (int slot = 0; slot < 2; ++slot) EXPECT_FALSE(bench.HasRecord(port, slot)) << port;
}

// No thread to spare (a process limit, as a user id with its own count): without the
// Ctrl+C watcher nothing is begun; a port whose worker cannot start fails with the
// reason, and the station ends with its summary instead of aborting.
TEST_F(StationFaults, ThreadsThatCannotStartFailWithTheReason) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes start threads of their own";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run under a user id of its own";
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(dir_.File("img.obj").c_str(), 0644);
  // A user id no other process has, so that its count is the station's threads alone.
  const std::string uid = std::to_string(200000 + ::getpid() % 100000);
  const auto as = [&](int threads) {
    return std::vector<std::string>{"/usr/bin/setpriv",
                                    "--reuid=" + uid,
                                    "--regid=" + uid,
                                    "--clear-groups",
                                    "--",
                                    "/usr/bin/prlimit",
                                    "--nproc=" + std::to_string(threads),
                                    "--"};
  };
  const RunResult none = Run(bench.PortsDir(), {"img.obj", "COM1", "COM2"}, as(1));
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "qvstation: cannot start the Ctrl+C watcher: Resource temporarily unavailable\n");

  // The main thread and the watcher: no worker can start.
  const RunResult r = Run(bench.PortsDir(), {"img.obj", "COM1", "COM2"}, as(2));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "COM1 ERR:Could not start a worker for COM1: Resource temporarily unavailable.\n"
            "COM2 ERR:Could not start a worker for COM2: Resource temporarily unavailable.\n"
            "2 ports: 0 stored, 2 failed\n");
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
}

// Entries that lead to something that is no serial port say what it is, and nothing is
// written into it.
TEST_F(StationFaults, EntriesThatAreNoSerialPortSayWhatTheyAre) {
  dir_.Write("plain", "a file\n");
  fs::create_symlink(dir_.File("plain"), dir_.File("ports/COM1"));
  dir_.Write("ports/COM2", "/dev/null\n");
  ASSERT_EQ(::mkfifo(dir_.File("line.fifo").c_str(), 0600), 0);
  dir_.Write("ports/COM3", dir_.File("line.fifo") + "\n");
  const RunResult r = Run(dir_.File("ports"), {"img.obj", "COM1-COM3"});
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  EXPECT_EQ(out.back(), "3 ports: 0 stored, 3 failed");
  out.pop_back();
  const std::string cant = " ERR:Could not open port: ";
  EXPECT_EQ(Sorted(out),
            (std::vector<std::string>{
                "COM1" + cant + "COM1.  Not a serial port but a regular file.",
                "COM2" + cant + "COM2.  Not a serial port but a device of another kind.",
                "COM3" + cant + "COM3.  Not a serial port but a FIFO.",
            }));
  EXPECT_EQ(ReadAll(dir_.File("plain")), "a file\n");
}

// A name lookup that fails as a system error gives the resolver's own reason, not
// whatever the thread that waited for it last left behind.
TEST_F(StationFaults, AFailedNameLookupGivesTheResolversReason) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes must be loaded first";
  dir_.Write("ports/COM1", "rfc2217://lookup-fails.invalid:7000\n");
  RunOptions options;
  options.env["LD_PRELOAD"] = FAILING_LOOKUP_LIB;
  const RunResult r = Run(dir_.File("ports"), {"img.obj", "COM1"}, {}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "COM1 ERR:Could not open port: COM1.  Network is down.\n"
            "1 port: 0 stored, 1 failed\n");
}

}  // namespace
