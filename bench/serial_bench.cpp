// What the serial port class costs on this system's devices, through the real driver:
// a pty (the kind of tty qvsim serves) and an RFC 2217 network port (python3-serial's
// server in front of a loopback plug, on 127.0.0.1). A program, not a test: it prints
// what it measured.
//
//   read timeout     ReadByte(40) on a silent line: how long past 40 ms it returns
//   packet echo      WriteBuffer of 18 bytes, ReadBlock(18) of their echo
//   line change      SetRTS then ModemStatus until it shows DSR (network: one answer)
//   reset pulse      the six line calls of the reset pulse, without its delays
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_device.h"
#include "platform/comm_driver.h"
#include "serial/tserial.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  void Print(const char* device, const char* what) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-8s %-28s %9.3f %9.3f %9.3f  (n=%zu)\n", device, what, sum / ms.size(),
                ms[ms.size() / 2], ms.back(), ms.size());
  }
};

bool OpenPort(TSerial& port, const std::string& name) {
  port.Attach(&platform::SystemCommDriver(), nullptr);
  return port.Open(name, "9600", "None", "8", "Off", false);
}

void Measure(TSerial& port, const char* device, bool hasModemLines) {
  Stats timeout;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    port.ReadByte(40);
    timeout.Add(MsSince(start) - 40.0);
  }
  timeout.Print(device, "read timeout overshoot ms");

  Stats echo;
  std::uint8_t packet[18];
  for (int i = 0; i < 18; ++i) packet[i] = static_cast<std::uint8_t>(0xF0 + i);
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    port.WriteBuffer(packet, 18, 1000);
    if (port.ReadBlock(18, 1000) != 18) std::printf("%s: echo incomplete\n", device);
    echo.Add(MsSince(start));
  }
  echo.Print(device, "18-byte packet echo ms");

  if (hasModemLines) {
    Stats change;
    for (int i = 0; i < 100; ++i) {
      port.SetRTS(0);
      port.ModemStatus();
      const auto start = Clock::now();
      port.SetRTS(1);
      if ((port.ModemStatus() & comm::kMsDsrOn) == 0) std::printf("%s: DSR late\n", device);
      change.Add(MsSince(start));
    }
    change.Print(device, "RTS change to DSR seen ms");
  }

  Stats pulse;
  for (int i = 0; i < 100; ++i) {
    const auto start = Clock::now();
    port.SetDTR(1);
    port.SetBreak(1);
    port.SetDTR(0);
    port.SetBreak(0);
    port.SetRTS(0);
    port.SetDTR(0);
    pulse.Add(MsSince(start));
    port.ReadBlock(0, 0);
  }
  pulse.Print(device, "six line calls ms");
}

}  // namespace

int main() {
  testing_support::TempDir dir;
  ::setenv("DOWNLOADER_PORTS", dir.path().c_str(), 1);
  std::printf("%-8s %-28s %9s %9s %9s\n", "device", "measure", "mean", "median", "max");

  // A pty whose far end echoes.
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
  if (::symlink(name, dir.File("COM1").c_str()) != 0) return 1;
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    std::uint8_t buffer[256];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0 && ::write(master, buffer, static_cast<std::size_t>(n)) != n) break;
    }
  });
  {
    TSerial port;
    if (!OpenPort(port, "COM1")) return 1;
    Measure(port, "pty", false);
  }
  stop = true;
  echo.join();
  ::close(master);
  ::close(slave);

  // The network port.
  const std::string source = __FILE__;
  const std::string script =
      source.substr(0, source.rfind("/bench/")) + "/tests/support/rfc2217_loopback_server.py";
  int out[2];
  if (::pipe(out) != 0) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl("/usr/bin/python3", "python3", script.c_str(), dir.File("server.log").c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char line[32] = {};
  const ssize_t n = ::read(out[0], line, sizeof line - 1);
  ::close(out[0]);
  if (n <= 0) {
    std::printf("rfc2217  (python3-serial server did not start)\n");
  } else {
    dir.Write("COM2", std::string("rfc2217://127.0.0.1:") + std::to_string(std::atoi(line)) + "\n");
    TSerial port;
    const auto start = Clock::now();
    if (OpenPort(port, "COM2")) {
      std::printf("%-8s %-28s %9.3f\n", "rfc2217", "open and negotiate ms", MsSince(start));
      Measure(port, "rfc2217", true);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return 0;
}
