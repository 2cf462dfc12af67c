// The port scan's speed against the waits its protocol imposes. Runs the real tool in
// pipe mode over simulated modules (qvsim, 9600-baud line timing on) and prints, per
// bench, the scan time beside its floor, their ratio and the CPU time the tool used.
//
// The program is its own master program: the tool starts it again (with the bench's
// environment and no arguments), and it then sends the jobs, timestamps the tool's
// status lines and writes what it measured to a file. Pipe mode is also what lets a
// scan reach eight ports: each earlier job's /Com# switch adds one port for good.
//
//   scan_bench [--runs N]      (DOWNLOADER_BIN and QVSIM_BIN are built in)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Protocol waits, in ms: the loopback test's two 2 ms settles, the reset pulse
// (2 + 50 + 2), one answer read that times out, and one byte on a 9600-baud 8N1 line.
// A byte's echo comes back once the byte has fully arrived (two byte times after it
// was written); an answer follows one byte time behind the echo.
constexpr double kLoopback = 4.0;
constexpr double kReset = 54.0;
constexpr double kTimeout = 40.0;
constexpr double kByte = 10.0 * 1000.0 / 9600.0;
constexpr double kEcho = 2 * kByte;
constexpr double kEchoAndAnswer = 3 * kByte;

// What a port costs its identification thread, at the floor. A module is of the
// image's model and found by the first probe.
double PortFloor(const std::string& plan) {
  // The transport (",rfc2217") adds nothing to the floor: a network port on loopback
  // should cost what the line costs.
  const std::string device = plan.substr(0, plan.find(','));
  if (device == "none") return kLoopback + kReset + kTimeout;  // the first echo never comes
  if (device == "echo") return kLoopback + 5 * (kReset + kEcho + kTimeout);
  if (device.rfind("B@", 0) == 0) return kLoopback + kReset + 4 * kEchoAndAnswer;
  return kLoopback + kReset + kEchoAndAnswer;
}

// Four scan slots, ports started in list order on the slot that frees first.
double ScanFloor(const std::vector<std::string>& devices) {
  std::vector<double> slotFree(4, 0.0);
  double end = 0;
  for (const std::string& d : devices) {
    auto slot = std::min_element(slotFree.begin(), slotFree.end());
    *slot += PortFloor(d);
    end = std::max(end, *slot);
  }
  return end;
}

double CpuMs(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1;
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// ---- master side ----

// Reads the tool's lines up to the job's EOT; returns the time of the last 111 line.
bool ReadJob(Clock::time_point start, double& lastScanMs, int& scanLines) {
  std::string pending;
  lastScanMs = -1;
  scanLines = 0;
  const auto deadline = start + std::chrono::seconds(60);
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[1024];
    const ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) return false;
    const auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find("\r\n")) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      if (line.rfind("\x01INF:111-", 0) == 0) {
        ++scanLines;
        lastScanMs = std::chrono::duration<double, std::milli>(now - start).count();
      }
      if (!pending.empty() && pending[0] == '\x04') return true;
    }
    if (!pending.empty() && pending[0] == '\x04') return true;
  }
}

int RunMaster() {
  const char* jobsText = std::getenv("SCAN_BENCH_JOBS");
  const char* resultPath = std::getenv("SCAN_BENCH_RESULT");
  if (!jobsText || !resultPath) return 2;
  std::vector<std::string> jobs;
  std::istringstream in(jobsText);
  for (std::string job; std::getline(in, job);) jobs.push_back(job);

  clockid_t toolClock;
  const bool haveClock = clock_getcpuclockid(getppid(), &toolClock) == 0;
  std::ofstream result(resultPath);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    // A job's last line comes before the progress window's closing pause; let the tool
    // come back to its command read, so that the clock starts with the job itself.
    if (j > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = haveClock ? CpuMs(toolClock) : -1;
    const auto start = Clock::now();
    if (write(1, jobs[j].data(), jobs[j].size()) != static_cast<ssize_t>(jobs[j].size())) return 3;
    double scanMs = 0;
    int lines = 0;
    if (!ReadJob(start, scanMs, lines)) return 4;
    const double cpu1 = haveClock ? CpuMs(toolClock) : -1;
    if (j + 1 == jobs.size()) result << scanMs << ' ' << (cpu1 - cpu0) << ' ' << lines << '\n';
  }
  return 0;  // closing the command pipe ends the tool
}

// ---- bench side ----

struct Bench {
  std::string name;
  std::vector<std::string> devices;  // COM1, COM2, ... in order
  int portsAddedBefore = 0;          // earlier jobs' /Com# switches (COM5 on)
};

struct Measure {
  bool ok = false;
  double scanMs = 0, cpuMs = 0;
  int lines = 0;
};

std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

Measure RunOnce(const Bench& bench, const std::string& imagePath,
                const testing_support::TempDir& dir) {
  std::vector<std::string> plans;
  for (std::size_t i = 0; i < bench.devices.size(); ++i)
    plans.push_back("COM" + std::to_string(i + 1) + "=" + bench.devices[i]);
  testing_support::SimBench sim(plans);

  std::string jobs;
  for (int k = 0; k < bench.portsAddedBefore; ++k)
    jobs += "/NoPrompts /Com" + std::to_string(5 + k) + " " + imagePath + "\n";
  jobs += "/NoPrompts " + imagePath;
  const std::string resultPath = dir.File("result");
  std::remove(resultPath.c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("SCAN_BENCH_MASTER=1");
  env.push_back("SCAN_BENCH_JOBS=" + jobs);
  env.push_back("SCAN_BENCH_RESULT=" + resultPath);
  env.push_back("DOWNLOADER_PORTS=" + sim.PortsDir());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string tool = DOWNLOADER_BIN, pipeSwitch = "/Pipe", master = SelfPath();
  char* argv[] = {tool.data(), pipeSwitch.data(), master.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Measure m;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data()) != 0) return m;
  posix_spawn_file_actions_destroy(&actions);

  const auto deadline = Clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return m;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream result(resultPath);
  m.ok = static_cast<bool>(result >> m.scanMs >> m.cpuMs >> m.lines);
  return m;
}

int RunBenches(int runs) {
  testing_support::TempDir dir;
  qv::ImagePlan plan;
  plan.model = 3;
  plan.product = "Quorvatrine C";
  plan.slots = {qv::GeneratedPackets(0, 1)};
  const image::ObjectImage image = qv::BuildImage(plan);
  dir.Write("bench.obj", image.bytes.data(), image.bytes.size());
  const std::string imagePath = dir.File("bench.obj");

  const std::vector<Bench> benches = {
      {"four silent ports", {"none", "none", "none", "none"}, 0},
      {"four silent network ports",
       {"none,rfc2217", "none,rfc2217", "none,rfc2217", "none,rfc2217"},
       0},
      {"one network module, three silent",
       {"C@1.0,rfc2217", "none,rfc2217", "none,rfc2217", "none,rfc2217"},
       0},
      {"one module, three silent", {"C@1.0", "none", "none", "none"}, 0},
      {"eight ports (pipe mode)",
       {"C@1.0", "none", "none", "none", "none", "none", "none", "none"},
       4},
  };
  std::printf("%-34s %10s %10s %7s %10s  (median of %d runs)\n", "bench", "scan ms", "floor ms",
              "ratio", "tool CPU", runs);
  bool allOk = true;
  for (const Bench& b : benches) {
    std::vector<Measure> ms;
    for (int r = 0; r < runs; ++r) {
      Measure m = RunOnce(b, imagePath, dir);
      if (!m.ok || m.lines != static_cast<int>(b.devices.size())) {
        std::printf("%-34s run %d failed (lines %d)\n", b.name.c_str(), r + 1, m.lines);
        allOk = false;
        continue;
      }
      ms.push_back(m);
    }
    if (ms.empty()) continue;
    std::sort(ms.begin(), ms.end(),
              [](const Measure& a, const Measure& c) { return a.scanMs < c.scanMs; });
    const Measure& med = ms[ms.size() / 2];
    const double floor = ScanFloor(b.devices);
    std::printf("%-34s %10.1f %10.1f %7.3f %8.1f ms\n", b.name.c_str(), med.scanMs, floor,
                med.scanMs / floor, med.cpuMs);
  }
  return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("SCAN_BENCH_MASTER")) return RunMaster();
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  return RunBenches(runs);
}
