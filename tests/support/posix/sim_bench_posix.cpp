// Starting and ending the qvsim process of a SimBench.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/process.h"
#include "support/sim_bench.h"

namespace testing_support {

namespace {

#ifdef QVSIM_PATH
const char kQvsim[] = QVSIM_PATH;
#else
const char kQvsim[] = "qvsim";
#endif

// nanosleep wants less than a full second of nanoseconds, so 1500 ms is split into 1 s and
// 500000000 ns.
void Nap(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000
  };
  nanosleep(&ts, nullptr);
}

}  // namespace

// Returns once qvsim has printed its ready line, or throws. A constructor that throws gets no
// destructor call, so the failure path below stops the process and removes the folder itself.
SimBench::SimBench(const std::vector<std::string>& plans, const std::vector<std::string>& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvsim-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so pattern is the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  portsDir_ = root_ + "/ports";
  recordDir_ = root_ + "/record";
  std::filesystem::create_directories(portsDir_);
  std::filesystem::create_directories(recordDir_);

  std::vector<std::string> args = {kQvsim, "--ports", portsDir_, "--record", recordDir_};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), plans.begin(), plans.end());
  const std::string outPath = root_ + "/qvsim.out", errPath = root_ + "/qvsim.err";

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
#ifdef __linux__
    // A test that dies must not leave its bench behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(1);
#endif
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    execv(argp[0], argp.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (ReadAll(outPath).find("ready\n") != std::string::npos) return;
    int status = 0;
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // The child is already reaped and its pid may be reused, so Stop must not signal it.
      if (ended) pid_ = -1;
      // Read before the cleanup, since the error file lies in the folder removed below.
      const std::string why = ended ? "qvsim ended: " + ReadAll(errPath) : "qvsim not ready";
      Stop();
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
      throw std::runtime_error(why);
    }
    Nap(5);
  }
}

// The process goes first because it works in the folder that is removed next.
SimBench::~SimBench() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// SIGKILL leaves qvsim no chance to tidy up. The folder stays until the destructor, whose Stop
// then finds no process to end.
void SimBench::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool SimBench::HangUp(const std::string& port) const {
  std::error_code ec;
  const std::string slave = std::filesystem::read_symlink(portsDir_ + "/" + port, ec).string();
  if (ec) return false;
  // O_NOCTTY keeps the tty from becoming the test's controlling terminal, where the hangup would
  // strike the test itself; O_NONBLOCK keeps open from waiting for a carrier.
  const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool hungUp = ioctl(fd, TIOCVHANGUP) == 0;
  close(fd);
  return hungUp;
}

// The hangup request is a privileged one on Linux, and being root stands for that privilege here.
bool SimBench::CanHangUp() { return geteuid() == 0; }

void SimBench::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polling reaps the child as soon as it ends; after ten seconds it is killed, and the blocking
  // wait then collects it.
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    Nap(2);
  }
  pid_ = -1;
}

}  // namespace testing_support
