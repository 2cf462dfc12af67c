// Through ser2net, the network serial server most benches use: Debian's ser2net with a
// telnet(rfc2217) accepter, default forwarding delays, in front of a qvsim pty with line
// timing. Twenty downloads in a row, each with packets of its own, every one succeeding
// and its packets stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<std::uint8_t>>;

constexpr char kSer2net[] = "/usr/sbin/ser2net";

// The socket inodes `pid` holds open.
std::vector<std::string> SocketInodes(int pid) {
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The 127.0.0.1 port `pid` listens on, from /proc/net/tcp; 0 while there is none.
int ListeningPort(int pid) {
  const std::vector<std::string> inodes = SocketInodes(pid);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A" || local.rfind("0100007F:", 0) != 0) continue;
    for (const std::string& mine : inodes)
      if (mine == inode) return std::stoi(local.substr(9), nullptr, 16);
  }
  return 0;
}

// ser2net in the foreground, serving `device` on an ephemeral 127.0.0.1 port with its
// default settings; stopped with the object. While a client is connected it accepts no
// other: the download's connection waits in the backlog until the scan's one is closed.
class Ser2net {
 public:
  Ser2net(const TempDir& dir, const std::string& device) {
    const std::string config = dir.File("ser2net.yaml");
    dir.Write("ser2net.yaml",
              "%YAML 1.1\n---\n"
              "connection: &bench\n"
              "  accepter: telnet(rfc2217),tcp,127.0.0.1,0\n"
              "  connector: serialdev," +
                  device + ",9600n81,local\n");
    const std::string log = dir.File("ser2net.log");
    const std::string pidFile = dir.File("ser2net.pid");
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies takes ser2net with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) {
        ::_exit(126);
      }
      ::execl(kSer2net, "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && (port_ = ListeningPort(pid_)) == 0 && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Ser2net() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  int Port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

TEST(Ser2net, TwentyDownloadsInARowThroughSer2netEachStored) {
  ASSERT_EQ(::access(kSer2net, X_OK), 0)
      << kSer2net << " is missing (scripts/setup.sh installs it)";
  TempDir dir;
  fs::create_directory(dir.File("ports"));
  SimBench bench({"COM1=C@1.1"});
  const std::string pty = fs::read_symlink(bench.PortsDir() + "/COM1").string();
  Ser2net server(dir, pty);
  ASSERT_NE(server.Port(), 0) << ReadAll(dir.File("ser2net.log"));
  dir.Write("ports/COM1", "rfc2217://127.0.0.1:" + std::to_string(server.Port()) + "\n");

  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("download " + std::to_string(run + 1) + " of 20");
    qv::ImagePlan plan = qv::ModelPlan(3, {3, 2});
    for (auto& slot : plan.slots)
      for (auto& packet : slot) packet[17] = static_cast<std::uint8_t>(packet[17] + run + 1);
    const image::ObjectImage img = qv::BuildImage(plan);
    dir.Write("img.obj", img.bytes.data(), img.bytes.size());
    RunOptions options;
    options.workingDirectory = dir.path();
    options.env["DOWNLOADER_PORTS"] = dir.File("ports");
    const RunResult r =
        RunProgram({DOWNLOADER_BIN, "/NoPrompts", "/Com1", dir.File("img.obj")}, options);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(Visible(r.out),
              Visible(Inf("111-PORT=COM1 DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=No ECHO=Yes") +
                      Evt("104-Downloading to COM1.") + Evt("044-Download successful!")));
    for (int s = 0; s < 2; ++s) {
      Packets want;
      for (const auto& p : plan.slots[static_cast<std::size_t>(s)])
        want.emplace_back(p.begin(), p.end());
      // qvsim writes its records on a thread of its own: a moment may pass.
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (bench.StoredPackets("COM1", s) != want && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_EQ(bench.StoredPackets("COM1", s), want) << "slot " << s;
    }
  }
}

// The station on a line whose fixtures hang on several port servers: ptys, qvsim's own
// RFC 2217 ports and two ser2net servers in front of qvsim ptys, all at once, each
// module storing the image.
TEST(Ser2net, StationServesPtysRfc2217PortsAndSer2netAtOnce) {
  ASSERT_EQ(::access(kSer2net, X_OK), 0)
      << kSer2net << " is missing (scripts/setup.sh installs it)";
  TempDir dir;
  fs::create_directory(dir.File("ports"));
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,rfc2217", "COM3=C@1.1", "COM4=C@1.1", "COM5=C@1.1"});
  // COM1 and COM2 as qvsim enters them; COM3 and COM4 through ser2net.
  fs::copy_file(bench.PortsDir() + "/COM2", dir.File("ports/COM2"));
  fs::create_symlink(bench.PortsDir() + "/COM1", dir.File("ports/COM1"));
  fs::create_symlink(bench.PortsDir() + "/COM5", dir.File("ports/COM5"));
  TempDir serverDir3, serverDir4;
  Ser2net server3(serverDir3, fs::read_symlink(bench.PortsDir() + "/COM3").string());
  Ser2net server4(serverDir4, fs::read_symlink(bench.PortsDir() + "/COM4").string());
  ASSERT_NE(server3.Port(), 0) << ReadAll(serverDir3.File("ser2net.log"));
  ASSERT_NE(server4.Port(), 0) << ReadAll(serverDir4.File("ser2net.log"));
  dir.Write("ports/COM3", "rfc2217://127.0.0.1:" + std::to_string(server3.Port()) + "\n");
  dir.Write("ports/COM4", "rfc2217://127.0.0.1:" + std::to_string(server4.Port()) + "\n");

  const qv::ImagePlan plan = qv::ModelPlan(3, {4, 3});
  const image::ObjectImage img = qv::BuildImage(plan);
  dir.Write("img.obj", img.bytes.data(), img.bytes.size());
  RunOptions options;
  options.workingDirectory = dir.path();
  options.env["DOWNLOADER_PORTS"] = dir.File("ports");
  const RunResult r = RunProgram({QVSTATION_BIN, "img.obj", "COM1-COM5"}, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (int p = 1; p <= 5; ++p)
    EXPECT_NE(r.out.find("COM" + std::to_string(p) + " EVT:044-Download successful!\n"),
              std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("5 ports: 5 stored, 0 failed\n"), std::string::npos) << r.out;
  for (int p = 1; p <= 5; ++p) {
    for (int s = 0; s < 2; ++s) {
      Packets want;
      for (const auto& packet : plan.slots[static_cast<std::size_t>(s)])
        want.emplace_back(packet.begin(), packet.end());
      const std::string port = "COM" + std::to_string(p);
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (bench.StoredPackets(port, s) != want && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(bench.StoredPackets(port, s), want) << port << " slot " << s;
    }
  }
}

}  // namespace
