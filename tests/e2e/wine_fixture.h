// Downloader.exe end to end under Wine: the Windows build run with redirected output,
// its bytes compared, downloads into simulated modules whose ports are entered in the
// Wine prefix as COM ports. The tests run only when the Windows stage names the programs:
//   DOWNLOADER_WINE_EXE     the Downloader.exe to test
//   DOWNLOADER_WINE_MASTER  the pipe_master.exe helper (pipe-mode tests)
//   WINEPREFIX              the stage's own prefix (its dosdevices folder gets the ports)
//   DOWNLOADER_WINE         the wine loader (default /usr/bin/wine)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image_check.h"
#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

namespace wine_e2e {

using namespace testing_support;
namespace fs = std::filesystem;
using Packets = std::vector<std::vector<std::uint8_t>>;

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

inline std::string Bytes(const image::ObjectImage& img) {
  return {img.bytes.begin(), img.bytes.end()};
}

inline const std::string kCrLf = "\r\n";
inline const std::string kSampleDate = "Wednesday, March 15, 2023, 02:30 pm";

inline qv::ImagePlan SamplePlan() {
  qv::ImagePlan plan;
  plan.model = 3;
  plan.company = "Acme Instruments";
  plan.product = "Quorvatrine C";
  plan.firmware = "Demo firmware 1.0";
  plan.compileDate = 45000.0 + 14.5 / 24;  // Wednesday 15 March 2023, 2:30 pm
  plan.intro1 = "Line one\r\n";
  plan.intro2 = "Line two";
  plan.slots = {qv::GeneratedPackets(0, 3), qv::GeneratedPackets(1, 2)};
  return plan;
}

using qv::ModelPlan;

// The get-info text of an image, with the full-image CRC the tool computes.
inline std::string InfoText(const qv::ImagePlan& plan, const std::string& date = kSampleDate) {
  return "051-COMPANY=" + plan.company + " PRODUCT=" + plan.product + " FIRMWARE=" + plan.firmware +
         " CHECKSUM=" + std::to_string(image::FullImageCrc(qv::BuildImage(plan))) +
         "COMPILEDATE=" + date + " INTROMESSAGE=" + plan.intro1 + plan.intro2 + plan.intro3;
}

// The per-packet lines and the final lines of a download of `plan` to `port`.
inline std::string DownloadLines(const qv::ImagePlan& plan, const std::string& port) {
  std::string out = Evt("104-Downloading to " + port + ".");
  for (std::size_t s = 0; s < plan.slots.size(); ++s) {
    const std::size_t n = plan.slots[s].size();
    for (std::size_t k = 1; k <= n; ++k)
      out +=
          Inf("112-SLOT=" + std::to_string(s) + " PROGRESS=" + std::to_string(k * 100 / n) + "%");
  }
  return out + Evt("044-Download successful!");
}

inline std::string ScanLine(const std::string& port, const std::string& device,
                            const std::string& version, const std::string& echo = "Yes") {
  return Inf("111-PORT=" + port + " DEVICE=" + device + " VERSION=" + version +
             " LOOPBACK=No ECHO=" + echo);
}
inline std::string MissingPort(const std::string& port) {
  return Inf("111-PORT=" + port + " DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a");
}

inline Packets AsPackets(const std::vector<qv::Packet>& packets) {
  Packets out;
  for (const auto& p : packets) out.emplace_back(p.begin(), p.end());
  return out;
}

// The tool copied into a folder of its own and started from another folder, with a
// fixed locale (English day and month names) and no display.
class Wine : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = Env("DOWNLOADER_WINE_EXE");
    prefix_ = Env("WINEPREFIX");
    if (exe_.empty() || prefix_.empty()) GTEST_SKIP() << "not a Wine run";
    wine_ = Env("DOWNLOADER_WINE").empty() ? "/usr/bin/wine" : Env("DOWNLOADER_WINE");
    tool_ = toolDir_.File("Downloader.exe");
    fs::copy_file(exe_, tool_);
    ClearPorts();
  }
  void TearDown() override {
    if (!prefix_.empty()) ClearPorts();
  }

  // The prefix's COM ports are exactly the bench's.
  void ClearPorts() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(prefix_ + "/dosdevices", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("com", 0) == 0) fs::remove(entry.path(), ec);
    }
  }
  void EnterPorts(const SimBench& bench) {
    for (const auto& entry : fs::directory_iterator(bench.PortsDir())) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      fs::create_symlink(fs::read_symlink(entry.path()), prefix_ + "/dosdevices/" + name);
    }
  }

  // Simulated modules without line timing, as in the other end-to-end tests: the
  // host's 40 ms windows must not depend on how busy the machine is.
  std::unique_ptr<SimBench> Modules(const std::vector<std::string>& plans) {
    auto bench = std::make_unique<SimBench>(plans, std::vector<std::string>{"--no-timing"});
    EnterPorts(*bench);
    return bench;
  }

  RunResult Run(const std::string& tool, const std::vector<std::string>& args,
                RunOptions::Output output = RunOptions::Output::File,
                std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {wine_, tool};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.output = output;
    env["LC_ALL"] = "C";
    options.env = env;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeoutMs = 120000;
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }
  RunResult Run(const std::vector<std::string>& args,
                RunOptions::Output output = RunOptions::Output::File) {
    return Run(tool_, args, output);
  }

  // The Windows name of a file or folder of the Linux side (Wine's drive Z:).
  static std::string WindowsPath(const std::string& path) {
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }

  std::string exe_, prefix_, wine_, tool_;
  TempDir toolDir_;
  TempDir callerDir_;
};

}  // namespace wine_e2e
