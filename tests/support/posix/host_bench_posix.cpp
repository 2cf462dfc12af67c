/*
 * Measures how long a download takes when a bare host makes the exchange, and sets the tool's time
 * beside it. RunMinimalHost opens the tty, then for each slot sends a reset pulse, a probe, the
 * slot number, the packets and a closing byte, through the small blocking calls of Host. It stops
 * at the first missing answer or nonzero status and says why. BenchToolAgainstHost alternates such
 * runs with runs of the tool on the same port and spreads the difference of the best times over
 * the packets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "comm/comm_device.h"
#include "identify/model_table.h"
#include "platform/posix/comm_posix.h"
#include "support/host_bench.h"
#include "support/process.h"
#include "support/timed_runs.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Longest waits in milliseconds: the first for a single byte, the second for the echo of a whole
// packet.
constexpr std::uint64_t kAnswerMs = 40;
constexpr std::uint64_t kEchoMs = 1000;

class Host {
 public:
  explicit Host(comm::CommDevice& device) : device_(device) {}

  void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Line(std::uint32_t function) { device_.EscapeCommFunction(function); }
  bool Write(const std::uint8_t* data, std::uint32_t count) {
    std::uint32_t written = 0;
    // A short write counts as a failure, even when the device reports success.
    return device_.WriteFile(data, count, written) && written == count;
  }
  bool WriteByte(std::uint8_t value) { return Write(&value, 1); }
  // The bytes that came within `ms`.
  std::uint32_t Read(std::uint8_t* data, std::uint32_t count, std::uint64_t ms) {
    std::uint32_t got = 0;
    // A failed read looks to the caller like one in which nothing came.
    if (!device_.ReadFile(data, count, got, comm::Deadline::Within(ms))) return 0;
    return got;
  }
  int ReadByte(std::uint64_t ms) {
    std::uint8_t value = 0;
    // -1 lies outside 0 to 255, so a missing byte cannot be mistaken for a 0x00 status.
    return Read(&value, 1, ms) == 1 ? value : -1;
  }
  // Takes what has already arrived without waiting and stops at the first empty or failed read.
  void Drain() {
    std::uint8_t junk[64];
    std::uint32_t got = 0;
    while (device_.ReadFile(junk, sizeof junk, got, comm::Deadline::Now()) && got > 0) {
    }
  }

 private:
  comm::CommDevice& device_;
};

}  // namespace

HostRun RunMinimalHost(const std::string& path, const image::ObjectImage& image) {
  HostRun run;
  const std::uint8_t model = image.DeviceType();
  if (model < identify::kModelC || model > identify::kModelF) {
    run.why = "the host sends models C to F alone";
    return run;
  }
  // Taken before the port is opened, so opening and setup count in the run's seconds.
  const auto start = Clock::now();
  std::uint32_t error = 0;
  const std::unique_ptr<comm::CommDevice> device = platform::posix::OpenTty(path, error);
  if (!device) {
    run.why = "cannot open " + path;
    return run;
  }
  comm::Dcb dcb;
  // Read first so that fields not set below keep the device's own values. The settings are 9600
  // baud, 8 data bits, no parity and, as StopBits 0 means in a DCB, one stop bit.
  device->GetCommState(dcb);
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = 0;
  dcb.StopBits = 0;
  dcb.Flags = 0;
  device->SetCommState(dcb);
  comm::CommTimeouts timeouts;
  timeouts.WriteTotalTimeoutConstant = 1000;
  device->SetCommTimeouts(timeouts);
  Host host(*device);
  host.Line(comm::kClrDtr);
  host.Line(comm::kClrRts);

  double turnaroundMs = 0;
  int turnarounds = 0;
  const std::uint8_t probe = identify::ProbeByte(model);
  // A slot count above the number of records in the image is cut to it.
  const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
  for (int s = 0; s < slots; ++s) {
    host.Line(comm::kSetDtr);
    host.Line(comm::kSetBreak);
    host.Wait(2);
    host.Line(comm::kClrDtr);
    host.Wait(50);
    host.Line(comm::kClrBreak);
    host.Wait(2);
    // Bytes that came in during the pulse would otherwise be read as the probe's echo.
    host.Drain();
    host.WriteByte(probe);
    const int echo = host.ReadByte(kAnswerMs);
    const int answer = host.ReadByte(kAnswerMs);
    // The echo must match, but any byte will do as the answer.
    if (echo != probe || answer < 0) {
      run.why = "slot " + std::to_string(s) + ": no answer to the probe";
      return run;
    }
    host.WriteByte(static_cast<std::uint8_t>(s));
    // Takes the slot byte's echo off the line; left there, it would shift the first packet's echo
    // by one and spoil the status read.
    host.ReadByte(kAnswerMs);
    const std::size_t packets = std::min<std::size_t>(
        image.PacketCount(static_cast<std::size_t>(s)), image::kPacketsPerSlot);
    Clock::time_point answered{};
    for (std::size_t k = 0; k < packets; ++k) {
      // The first packet of a slot follows no status byte, so a slot of three packets adds two
      // turnarounds.
      if (k > 0) {
        turnaroundMs += std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
        ++turnarounds;
      }
      host.Write(image.Packet(static_cast<std::size_t>(s), k),
                 static_cast<std::uint32_t>(image::kPacketSize));
      std::uint8_t echoed[image::kPacketSize];
      // The echo is not compared, but it has to be read to reach the status byte behind it.
      host.Read(echoed, sizeof echoed, kEchoMs);
      const int status = host.ReadByte(kAnswerMs);
      answered = Clock::now();
      // A timeout gives -1 and so ends the run here too, reported as status -1.
      if (status != 0) {
        run.why = "slot " + std::to_string(s) + " packet " + std::to_string(k) + ": status " +
                  std::to_string(status);
        return run;
      }
    }
    host.WriteByte(0x00);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // With at most one packet in each slot there is no turnaround to average.
  run.turnaroundMs = turnarounds > 0 ? turnaroundMs / turnarounds : 0;
  run.stored = true;
  return run;
}

void BenchToolAgainstHost(const std::string& label, SimBench& bench,
                          const image::ObjectImage& image, int rounds,
                          const std::function<void(const std::string& outFile)>& tool) {
  TempDir dir;
  const std::string out = dir.File("timed.out");
  const std::string line = bench.PortsDir() + "/COM1";
  int packets = 0;
  // Applies the same limits as RunMinimalHost, so the count is that of the packets the host sends.
  for (std::size_t s = 0; s < image.SlotCount() && s < image::kSlotRecords; ++s)
    packets += std::min<int>(image.PacketCount(s), static_cast<int>(image::kPacketsPerSlot));
  double hostTurnaroundMs = 0;
  const BestOfEach best =
      AlternatedRuns(label + ", " + std::to_string(packets) +
                         " packets with line timing (the tool from 104 to 044)",
                     rounds, "host", "tool", [&](bool isTool) {
                       if (isTool) return TimeBetweenLines(out, "104-", "044-", [&] { tool(out); });
                       const HostRun h = RunMinimalHost(line, image);
                       TimedRun r;
                       r.completed = h.stored;
                       r.seconds = h.seconds;
                       r.why = h.why;
                       // The host's turnaround of its best run.
                       if (h.stored && (hostTurnaroundMs == 0 || h.turnaroundMs < hostTurnaroundMs))
                         hostTurnaroundMs = h.turnaroundMs;
                       return r;
                     });
  // Without a complete pair of best times there is no difference to report.
  if (!best.complete) return;
  // The write-to-status time is the line's on both sides: what the tool takes beyond the
  // host, per packet, adds to its turnaround (a second's scatter between runs is about
  // 0.02 ms a packet).
  const double extraMs = (best.second - best.first) * 1000.0 / std::max(packets, 1);
  // For example, 4.0 s for the host and 4.1 s for the tool over 200 packets is 0.5 ms more per
  // packet. The sign is printed because a tool faster than the host gives a negative number.
  std::printf(
      "BENCH: %s, from a status byte to the next write: host %.4f ms, the tool %+.3f ms "
      "more\n",
      label.c_str(), hostTurnaroundMs, extraMs);
  std::fflush(stdout);
}

}  // namespace testing_support
