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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::vector<Case> cases = {
      {"8 slots x 128 packets", std::vector<int>(8, 128), false},
      {"8 slots x 128 packets, /Updates", std::vector<int>(8, 128), true},
      {"1 slot x 128 packets", {128}, false},
      {"1 slot x 128 packets, /Updates", {128}, true},
  };
  std::printf("%-34s %12s %12s %8s\n", "download (model C, 9600 baud)", "measured ms", "floor ms",
              "ratio");
  bool allStored = true;
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::copy_file(DOWNLOADER_BIN, dir.File("downloader"));
    qv::ImagePlan plan;
    plan.model = 3;
    plan.product = "Quorvatrine C";
    for (std::size_t s = 0; s < c.packetCounts.size(); ++s)
      plan.slots.push_back(qv::GeneratedPackets(static_cast<int>(s), c.packetCounts[s]));
    const image::ObjectImage img = qv::BuildImage(plan);
    dir.Write("image.obj", img.bytes.data(), img.bytes.size());

    // A run the simulated line broke (a late byte on a loaded machine ends the exchange)
    // is tried again; only complete downloads are timed.
    double best = 0;
    int timed = 0;
    for (int attempt = 0; timed < repeats && attempt < repeats + 3; ++attempt) {
      SimBench bench({"COM1=C@1.1"});
      RunOptions options;
      options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
      options.timeoutMs = 300000;
      std::vector<std::string> command{dir.File("downloader"), "/NoPrompts"};
      if (c.updates) command.push_back("/Updates");
      command.insert(command.end(), {"/Com1", "image.obj"});
      const auto t0 = std::chrono::steady_clock::now();
      const RunResult r = RunProgram(command, options);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      bench.Stop();
      bool stored = r.out.find("044-Download successful!") != std::string::npos;
      for (std::size_t s = 0; stored && s < c.packetCounts.size(); ++s)
        stored = bench.StoredPackets("COM1", static_cast<int>(s)).size() ==
                 static_cast<std::size_t>(c.packetCounts[s]);
      if (!stored) {
        const std::size_t last = r.out.rfind('\x01');
        std::fprintf(stderr, "%s: not stored, run again (%s)\n", c.name,
                     Visible(last == std::string::npos ? r.out : r.out.substr(last)).c_str());
        continue;
      }
      if (timed == 0 || ms < best) best = ms;
      ++timed;
    }
    if (timed == 0) {
      allStored = false;
      continue;
    }
    const double floor = FloorMs(c.packetCounts);
    std::printf("%-34s %12.0f %12.0f %8.3f\n", c.name, best, floor, best / floor);
  }
  if (!allStored) std::fprintf(stderr, "some packets were not stored\n");
  return allStored ? 0 : 1;
}
