// The station's speed: one image into 1, 4, 8 and 16 simulated modules at once (qvsim
// with 9600-baud line timing), the time of each beside the time of one, and the
// station's processor time; on every core and on two (taskset -c 0,1). The goal: 16 at
// once in at most 1.05 times the time of one, and at most twice one's processor time.
// A program, not a test: it prints what it measured.
//
//   station_bench [repeats]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;

namespace {

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double seconds = 0, cpu = 0;
  bool stored = false;
};

Timing RunOnce(const TempDir& dir, int ports, bool twoCores) {
  std::vector<std::string> plans;
  for (int p = 1; p <= ports; ++p) plans.push_back("COM" + std::to_string(p) + "=C@1.1");
  SimBench bench(plans);
  RunOptions options;
  options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
  options.timeoutMs = 300000;
  std::vector<std::string> argv;
  if (twoCores) argv = {"/usr/bin/taskset", "-c", "0,1"};
  argv.insert(argv.end(),
              {QVSTATION_BIN, dir.File("image.obj"), "COM1-COM" + std::to_string(ports)});
  const double cpu0 = ChildCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult r = RunProgram(argv, options);
  Timing t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = ChildCpuSeconds() - cpu0;
  t.stored =
      r.exitCode == 0 && r.out.find(std::to_string(ports) + (ports == 1 ? " port: " : " ports: ") +
                                    std::to_string(ports) + " stored") != std::string::npos;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TempDir dir;
  qv::ImagePlan plan = qv::ModelPlan(3, {64, 64});
  const image::ObjectImage img = qv::BuildImage(plan);
  dir.Write("image.obj", img.bytes.data(), img.bytes.size());

  std::printf(
      "qvstation, model C image of 2 slots x 64 packets, 9600-baud line timing, best of %d\n",
      repeats);
  std::printf("%-10s %6s %10s %14s %10s %12s\n", "cores", "ports", "seconds", "ratio to one",
              "CPU s", "CPU to one");
  for (const bool twoCores : {false, true}) {
    double one = 0, oneCpu = 0;
    for (int ports : {1, 4, 8, 16}) {
      Timing best;
      for (int i = 0; i < repeats; ++i) {
        const Timing t = RunOnce(dir, ports, twoCores);
        if (!t.stored) {
          std::printf("  (a run with %d ports did not store every module)\n", ports);
          continue;
        }
        if (best.seconds == 0 || t.seconds < best.seconds) best.seconds = t.seconds;
        if (best.cpu == 0 || t.cpu < best.cpu) best.cpu = t.cpu;
      }
      if (ports == 1) {
        one = best.seconds;
        oneCpu = best.cpu;
      }
      std::printf("%-10s %6d %10.3f %14.3f %10.3f %12.2f\n", twoCores ? "0,1" : "all", ports,
                  best.seconds, one > 0 ? best.seconds / one : 0.0, best.cpu,
                  oneCpu > 0 ? best.cpu / oneCpu : 0.0);
      std::fflush(stdout);
    }
  }
  return 0;
}
