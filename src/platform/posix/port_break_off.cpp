// The station's end at once: every port call fails from then on, and a poll under way
// on a port wakes, because it watches a pipe that becomes readable for good.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/comm_driver.h"
#include "platform/posix/comm_posix.h"

namespace platform::posix {
namespace {

std::atomic<bool> brokenOff{false};

struct BreakPipe {
  int fds[2] = {-1, -1};
  BreakPipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
};

BreakPipe& Pipe() {
  static BreakPipe pipe;
  return pipe;
}

}  // namespace

bool PortsBrokenOff() { return brokenOff.load(std::memory_order_acquire); }

int BreakOffFd() { return Pipe().fds[0]; }

}  // namespace platform::posix

namespace platform {

void BreakOffPorts() {
  posix::brokenOff.store(true, std::memory_order_release);
  // Never read: the pipe stays readable, so every later poll wakes at once as well.
  const char byte = 0;
  if (posix::Pipe().fds[1] >= 0) (void)!::write(posix::Pipe().fds[1], &byte, 1);
}

}  // namespace platform
