// The reset pulse's widths as a module sees them, with the tool's former busy wait and
// with the precise blocking wait, on one core, two cores and all of them. Each run
// drives N RFC 2217 ports of qvsim at once as a scan does (reset pulse, drain, probe
// byte, its 40 ms answer window, again and again) and reads the pulse widths from
// qvsim's line records (each change stamped by the kernel as it arrived). The design is
// DTR high 2 ms under the break, the break 52 ms in all. A program, not a test.
//
//   pulse_bench [pulses per port]
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_device.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"
#include "serial/port_pool.h"
#include "serial/tserial.h"
#include "support/sim_bench.h"

using namespace testing_support;

namespace {

// The wait the tool's Delay was: a spin on the millisecond tick count.
void BusyWait(std::int32_t ms) {
  const std::uint32_t t0 = platform::TickCount();
  while (platform::TickCount() - t0 < static_cast<std::uint32_t>(ms)) {
  }
}

void BlockingWait(std::int32_t ms) { platform::PreciseSleep(static_cast<std::uint32_t>(ms)); }

using Wait = void (*)(std::int32_t);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The probe a scan makes on a port where nothing answers, `pulses` times.
void Probe(const std::string& name, Wait wait, int pulses, const cpu_set_t& cpus) {
  sched_setaffinity(0, sizeof cpus, &cpus);
  TSerial port;
  port.Attach(&platform::SystemCommDriver(), [](const std::string&) {});
  std::uint32_t error = 0;
  if (!serial::OpenWithPoolSettings(port, name, error)) {
    std::fprintf(stderr, "pulse_bench: cannot open %s (%u)\n", name.c_str(), error);
    return;
  }
  for (int i = 0; i < pulses; ++i) {
    port.SetDTR(1);
    port.SetBreak(1);
    wait(2);
    port.SetDTR(0);
    wait(50);
    port.SetBreak(0);
    wait(2);
    port.ReadBlock(0, 0);
    port.WriteByte(0x65, 1000);
    port.ReadByte(40);
  }
  port.Close();
}

struct Widths {
  std::vector<double> dtr, brk;
};

// Pairs each "on" with the next "off" of the same line.
void ReadWidths(const std::string& path, Widths& w) {
  std::ifstream in(path);
  std::string line;
  double dtrOn = -1, breakOn = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double t = 0;
    std::string signal, state;
    words >> t >> signal >> state;
    double& on = signal == "dtr" ? dtrOn : breakOn;
    if (signal != "dtr" && signal != "break") continue;
    if (state == "on") {
      on = t;
    } else if (on >= 0) {
      (signal == "dtr" ? w.dtr : w.brk).push_back(t - on);
      on = -1;
    }
  }
}

struct Stats {
  double mean = 0, min = 0, max = 0;
  int outside = 0;
};

Stats Of(const std::vector<double>& v, double design) {
  Stats s;
  if (v.empty()) return s;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  for (double x : v) {
    s.mean += x;
    if (std::fabs(x - design) > 1.0) ++s.outside;
  }
  s.mean /= static_cast<double>(v.size());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int pulses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  struct CoreSet {
    const char* name;
    int count;
  };
  const std::vector<CoreSet> coreSets = {{"1 core", 1}, {"2 cores", 2}, {"all cores", cores}};
  struct Mode {
    const char* name;
    Wait wait;
  };
  const std::vector<Mode> modes = {{"busy wait", BusyWait}, {"blocking wait", BlockingWait}};

  std::printf("reset pulse widths (ms) seen by qvsim, %d pulses per port; design DTR 2, break 52\n",
              pulses);
  std::printf("%-14s %-10s %5s  %-24s %-24s %9s %8s\n", "wait", "cores", "ports",
              "DTR high mean [min-max]", "break mean [min-max]", "off >1ms", "CPU s");
  for (int ports : {4, 16}) {
    for (const CoreSet& set : coreSets) {
      cpu_set_t cpus;
      CPU_ZERO(&cpus);
      for (int c = 0; c < set.count; ++c) CPU_SET(c, &cpus);
      for (const Mode& mode : modes) {
        std::vector<std::string> plans;
        for (int p = 1; p <= ports; ++p)
          plans.push_back("COM" + std::to_string(p) + "=none,rfc2217");
        SimBench bench(plans);
        setenv("DOWNLOADER_PORTS", bench.PortsDir().c_str(), 1);
        const double cpu0 = CpuSeconds();
        std::vector<std::thread> threads;
        for (int p = 1; p <= ports; ++p)
          threads.emplace_back(Probe, "COM" + std::to_string(p), mode.wait, pulses, cpus);
        for (auto& t : threads) t.join();
        const double cpu = CpuSeconds() - cpu0;
        bench.Stop();
        Widths w;
        for (int p = 1; p <= ports; ++p)
          ReadWidths(bench.RecordDir() + "/COM" + std::to_string(p) + ".lines", w);
        const Stats d = Of(w.dtr, 2.0), b = Of(w.brk, 52.0);
        char dtr[40], brk[40];
        std::snprintf(dtr, sizeof dtr, "%6.2f [%.2f-%.2f]", d.mean, d.min, d.max);
        std::snprintf(brk, sizeof brk, "%6.2f [%.2f-%.2f]", b.mean, b.min, b.max);
        std::printf("%-14s %-10s %5d  %-24s %-24s %4d/%-4zu %8.2f\n", mode.name, set.name, ports,
                    dtr, brk, d.outside + b.outside, w.dtr.size() + w.brk.size(), cpu);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
