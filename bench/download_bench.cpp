// The download against its line-time floor: the real tool sends images into a simulated
// model-C module whose line runs at 9600 baud (qvsim's timing), with and without the
// per-packet progress lines. A program, not a test: it prints what it measured.
//
// The floor is what the line and the protocol impose on one run of
//   downloader /NoPrompts [/Updates] /Com1 image.obj
// at ten bit times per byte (T = 1.0417 ms):
//   scan      loopback test 2 x 2 ms, reset pulse 54 ms, probe byte out, echo, answer: 3 T
//   per slot  reset pulse 54 ms, probe 3 T, slot byte and its echo 2 T,
//             per packet 18 bytes out with the echo trailing one byte behind, then the
//             status byte: 20 T
//   closing   the progress window's 100 ms pause when it closes
// Each case runs over a pty and over qvsim's RFC 2217 server on loopback, whose ratio to
// the pty shows what the network port's margins cost; a few small images also go through
// a relay 150 and 300 ms away each way, where only success and the time are shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/hostile_server.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
constexpr double kResetMs = 54.0;
constexpr double kLoopbackMs = 4.0;
constexpr double kCloseMs = 100.0;

double FloorMs(const std::vector<int>& packetCounts) {
  double ms = kLoopbackMs + kResetMs + 3 * kByteMs + kCloseMs;
  for (int packets : packetCounts) ms += kResetMs + 5 * kByteMs + 20 * kByteMs * packets;
  return ms;
}

struct Case {
  const char* name;
  std::vector<int> packetCounts;
  bool updates;
};

struct Timed {
  bool stored = false;
  double ms = 0;
  std::string last;  // the last line, when not stored
};

// One run of the tool against a fresh bench; `relayMs` >= 0 puts a relay that far away
// each way in front of the network port.
Timed RunOnce(const TempDir& dir, const Case& c, const std::string& transport, int relayMs) {
  SimBench bench({"COM1=C@1.1" + transport});
  std::string portsDir = bench.PortsDir();
  std::unique_ptr<HostileServer> relay;
  if (relayMs >= 0) {
    relay = std::make_unique<HostileServer>(HostileServer::Script{
        HostileServer::Behaviour::kRelay, EntryPort(bench.PortsDir() + "/COM1"), relayMs});
    portsDir = dir.File("relay-ports");
    std::filesystem::create_directories(portsDir);
    dir.Write("relay-ports/COM1", relay->Url() + "\n");
  }
  RunOptions options;
  options.env["DOWNLOADER_PORTS"] = portsDir;
  options.timeoutMs = 600000;
  std::vector<std::string> command{dir.File("downloader"), "/NoPrompts"};
  if (c.updates) command.push_back("/Updates");
  command.insert(command.end(), {"/Com1", "image.obj"});
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult r = RunProgram(command, options);
  Timed t;
  t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  relay.reset();
  bench.Stop();
  t.stored = r.out.find("044-Download successful!") != std::string::npos;
  for (std::size_t s = 0; t.stored && s < c.packetCounts.size(); ++s)
    t.stored = bench.StoredPackets("COM1", static_cast<int>(s)).size() ==
               static_cast<std::size_t>(c.packetCounts[s]);
  const std::size_t last = r.out.rfind('\x01');
  if (!t.stored) t.last = Visible(last == std::string::npos ? r.out : r.out.substr(last));
  return t;
}

void WriteImage(const TempDir& dir, const Case& c) {
  qv::ImagePlan plan;
  plan.model = 3;
  plan.product = "Quorvatrine C";
  for (std::size_t s = 0; s < c.packetCounts.size(); ++s)
    plan.slots.push_back(qv::GeneratedPackets(static_cast<int>(s), c.packetCounts[s]));
  const image::ObjectImage img = qv::BuildImage(plan);
  dir.Write("image.obj", img.bytes.data(), img.bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::vector<Case> cases = {
      {"8 slots x 128 packets", std::vector<int>(8, 128), false},
      {"8 slots x 128 packets, /Updates", std::vector<int>(8, 128), true},
      {"1 slot x 128 packets", {128}, false},
      {"1 slot x 128 packets, /Updates", {128}, true},
  };
  std::printf("%-34s %-8s %12s %12s %8s %9s\n", "download (model C, 9600 baud)", "port",
              "measured ms", "floor ms", "ratio", "vs pty");
  bool allStored = true;
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::copy_file(DOWNLOADER_BIN, dir.File("downloader"));
    WriteImage(dir, c);
    double ptyBest = 0;
    for (const std::string transport : {"", ",rfc2217"}) {
      // A run the simulated line broke (a late byte on a loaded machine ends the
      // exchange) is tried again; only complete downloads are timed.
      double best = 0;
      int timed = 0;
      for (int attempt = 0; timed < repeats && attempt < repeats + 3; ++attempt) {
        const Timed t = RunOnce(dir, c, transport, -1);
        if (!t.stored) {
          std::fprintf(stderr, "%s: not stored, run again (%s)\n", c.name, t.last.c_str());
          continue;
        }
        if (timed == 0 || t.ms < best) best = t.ms;
        ++timed;
      }
      if (timed == 0) {
        allStored = false;
        continue;
      }
      const double floor = FloorMs(c.packetCounts);
      const bool pty = transport.empty();
      if (pty) ptyBest = best;
      std::printf("%-34s %-8s %12.0f %12.0f %8.3f", c.name, pty ? "pty" : "rfc2217", best, floor,
                  best / floor);
      if (!pty && ptyBest > 0) std::printf(" %9.3f", best / ptyBest);
      std::printf("\n");
    }
  }
  // Far links: the time is the link's, the point is that every packet is stored.
  const Case small = {"2 slots x 4 packets", {4, 4}, false};
  for (const int relayMs : {150, 300}) {
    TempDir dir;
    std::filesystem::copy_file(DOWNLOADER_BIN, dir.File("downloader"));
    WriteImage(dir, small);
    const Timed t = RunOnce(dir, small, ",rfc2217", relayMs);
    std::printf("%-34s relay %3d ms each way: %s, %.0f ms%s%s\n", small.name, relayMs,
                t.stored ? "stored" : "NOT stored", t.ms, t.stored ? "" : ", last line ",
                t.last.c_str());
    allStored = allStored && t.stored;
  }
  if (!allStored) std::fprintf(stderr, "some packets were not stored\n");
  return allStored ? 0 : 1;
}
