// The tool against the least a host can do on the same simulated line: the host is the
// download's exchange written straight on the comm device (the reset pulse, the probe, the
// slot byte, each packet with its echo and status byte, the closing 0x00), with nothing
// between a status byte and the next packet. What a download takes beyond the host's
// time is the tool's own.
#pragma once

#include <functional>
#include <string>

#include "image/object_image.h"
#include "support/sim_bench.h"

namespace testing_support {

struct HostRun {
  bool stored = false;
  double seconds = 0;       // from opening the port to the last slot's closing byte
  double turnaroundMs = 0;  // mean, from a status byte read to the next packet's write
  std::string why;          // what went wrong, when not stored
};

// One download of `image` (model C to F) into the module behind the tty at `path`.
HostRun RunMinimalHost(const std::string& path, const image::ObjectImage& image);

// `rounds` downloads of `image` by the tool and by the host, in turns, into the module on
// COM1 of `bench` (with the line's timing). `tool` runs the tool with its status lines
// going to the file it is given; the tool's time is from its 104 line to its 044 line.
// Prints the best of each, their ratio and the turnaround per packet; a run that fails
// fails the running test.
void BenchToolAgainstHost(const std::string& label, SimBench& bench,
                          const image::ObjectImage& image, int rounds,
                          const std::function<void(const std::string& outFile)>& tool);

}  // namespace testing_support
