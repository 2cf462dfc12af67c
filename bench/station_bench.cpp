// The station at the scale of a line: one image into 1 to 999 simulated modules at once
// (qvsim with 9600-baud line timing), over ptys and over RFC 2217, with the station held
// to two cores (taskset -c 0,1) and on every core. For each count it prints the time
// beside the time of one, the station's processor time per module, its largest resident
// size, the reset pulses' widths as qvsim recorded them (RFC 2217: DTR 2 ms, break 52 ms,
// each within 1 ms of its design, and none ended early), and how late qvsim's line steps
// ran (its p99), which tells whether the simulated line itself kept time.
// The goals: at most 1.03 times the time of one at 999 ports, at most 3 ms of the
// station's processor time per module, RSS at most 64 MiB, 99 % of the pulses within
// 1 ms at 256 ports on two cores. A program, not a test: it prints what it measured.
//
//   station_bench [repeats] [port counts, e.g. 1,16,256,999] [qvsim threads]
//
// qvsim runs on the cores other than 0 and 1 (four threads by default, its goal); with
// the station on every core they share the machine.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

struct Pulses {
  int dtr = 0, dtrOff = 0, breaks = 0, breakOff = 0, early = 0;
  double worstMs = 0;  // the largest distance from a design width
  int Count() const { return dtr + breaks; }
  int Off() const { return dtrOff + breakOff; }
};

// The DTR and break pulses in qvsim's line records ("1734771005123.456 dtr on").
void ReadPulses(const std::string& path, Pulses& p) {
  std::ifstream f(path);
  std::string line;
  std::map<std::string, double> onAt;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    double ms = 0;
    std::string what, state;
    if (!(in >> ms >> what >> state)) continue;
    if (state == "on") {
      onAt[what] = ms;
      continue;
    }
    const auto on = onAt.find(what);
    if (on == onAt.end()) continue;
    const double width = ms - on->second;
    onAt.erase(on);
    double design = 0;
    if (what == "dtr") design = 2.0;
    if (what == "break") design = 52.0;
    if (design == 0) continue;
    const double off = std::fabs(width - design);
    (what == "dtr" ? p.dtr : p.breaks) += 1;
    if (off > 1.0) (what == "dtr" ? p.dtrOff : p.breakOff) += 1;
    if (width < design - 0.05) ++p.early;
    p.worstMs = std::max(p.worstMs, off);
  }
}

// qvsim's own figure: how late its line steps ran at the 99th percentile, in us.
int QvsimP99(const std::string& recordDir) {
  std::ifstream f(recordDir + "/lateness");
  std::string key;
  long long value = 0;
  while (f >> key >> value)
    if (key == "p99") return static_cast<int>(value);
  return -1;
}

struct Timing {
  bool stored = false;
  double seconds = 0, cpuMs = 0, qvsimCores = 0;
  long rssKb = 0;
  Pulses pulses;
  int qvsimP99Us = -1;
};

Timing RunOnce(const TempDir& dir, int ports, bool rfc2217, bool twoCores, int simThreads) {
  std::vector<std::string> plans;
  for (int p = 1; p <= ports; ++p)
    plans.push_back("COM" + std::to_string(p) + "=C@1.1" + (rfc2217 ? ",rfc2217" : ""));
  const double simCpu0 = ChildCpuSeconds();
  Timing t;
  std::string timeFile = dir.File("time.txt");
  double elapsed = 0, stationCpu = 0;
  {
    SimBench bench(plans, {"--threads", std::to_string(simThreads)});
    RunOptions options;
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    options.timeoutMs = 600000;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<std::string> argv = {"/usr/bin/taskset",
                                     "-c",
                                     twoCores ? "0,1" : "0-" + std::to_string(cores - 1),
                                     "/usr/bin/time",
                                     "-f",
                                     "%e %U %S %M",
                                     "-o",
                                     timeFile,
                                     QVSTATION_BIN,
                                     dir.File("image.obj"),
                                     "COM1-COM" + std::to_string(ports)};
    const double cpu0 = ChildCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = RunProgram(argv, options);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stationCpu = ChildCpuSeconds() - cpu0;
    t.stored = r.exitCode == 0 &&
               r.out.find(std::to_string(ports) + (ports == 1 ? " port: " : " ports: ") +
                          std::to_string(ports) + " stored") != std::string::npos;
    // time's last line holds the figures (a failed run has "Command exited ..." first).
    std::ifstream times(timeFile);
    std::string line, last;
    while (std::getline(times, line))
      if (!line.empty()) last = line;
    std::istringstream figures(last);
    double user = 0, sys = 0;
    if (figures >> elapsed >> user >> sys >> t.rssKb) stationCpu = user + sys;
    t.cpuMs = stationCpu * 1000.0 / ports;
    bench.Stop();
    for (int p = 1; p <= ports && rfc2217; ++p)
      ReadPulses(bench.RecordDir() + "/COM" + std::to_string(p) + ".lines", t.pulses);
    t.qvsimP99Us = QvsimP99(bench.RecordDir());
  }
  // qvsim's time is the rest of what the children took meanwhile.
  const double simCpu = ChildCpuSeconds() - simCpu0 - stationCpu;
  t.qvsimCores = t.seconds > 0 ? simCpu / t.seconds : 0;
  return t;
}

std::vector<int> Counts(const char* text) {
  std::vector<int> counts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (std::atoi(part.c_str()) > 0) counts.push_back(std::atoi(part.c_str()));
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::vector<int> counts = argc > 2 ? Counts(argv[2]) : std::vector<int>{1, 16, 128, 256, 999};
  const int simThreads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  if (std::find(counts.begin(), counts.end(), 1) == counts.end()) counts.insert(counts.begin(), 1);

  // qvsim (started from here) keeps off the station's two cores.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t others;
  CPU_ZERO(&others);
  for (long c = 2; c < cores; ++c) CPU_SET(static_cast<int>(c), &others);
  if (cores > 2) sched_setaffinity(0, sizeof others, &others);

  TempDir dir;
  qv::ImagePlan plan = qv::ModelPlan(3, {64, 64});
  const image::ObjectImage img = qv::BuildImage(plan);
  dir.Write("image.obj", img.bytes.data(), img.bytes.size());

  std::printf(
      "qvstation, model C image of 2 slots x 64 packets, 9600-baud line timing, best of %d;\n"
      "qvsim on %d threads off cores 0 and 1; pulses: RFC 2217 only, count / more than 1 ms "
      "off / ended early / worst ms off\n",
      repeats, simThreads);
  std::printf("%-6s %-8s %6s %9s %7s %10s %8s %26s %9s %9s\n", "cores", "port", "ports", "seconds",
              "ratio", "CPU ms/mod", "RSS MiB", "pulses", "qvsim p99", "qvsim cpu");
  for (const bool twoCores : {true, false}) {
    for (const bool rfc2217 : {false, true}) {
      double one = 0;
      for (const int ports : counts) {
        Timing best;
        for (int i = 0; i < repeats; ++i) {
          const Timing t = RunOnce(dir, ports, rfc2217, twoCores, simThreads);
          if (!t.stored) std::printf("  (a run with %d ports did not store every module)\n", ports);
          if (best.seconds == 0 || (t.stored && t.seconds < best.seconds)) best = t;
        }
        if (ports == 1) one = best.seconds;
        char pulses[64] = "-";
        if (rfc2217) {
          std::snprintf(pulses, sizeof pulses, "%d / %d / %d / %.1f", best.pulses.Count(),
                        best.pulses.Off(), best.pulses.early, best.pulses.worstMs);
        }
        std::printf("%-6s %-8s %6d %9.3f %7.3f %10.2f %8.1f %26s %7d us %9.2f%s\n",
                    twoCores ? "0,1" : "all", rfc2217 ? "rfc2217" : "pty", ports, best.seconds,
                    one > 0 ? best.seconds / one : 0.0, best.cpuMs,
                    static_cast<double>(best.rssKb) / 1024.0, pulses, best.qvsimP99Us,
                    best.qvsimCores, best.stored ? "" : "  NOT ALL STORED");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
