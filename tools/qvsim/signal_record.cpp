/*
 * Logs break, DTR and RTS changes with their arrival times and supplies those times. The socket
 * first needs EnableReceiveStamps; ReceiveStamped then returns bytes with a stamp, which is passed
 * to Add with the control value.
 */
#include "qvsim/signal_record.h"

#include <sys/socket.h>
#include <time.h>

#include <cstring>
#include <filesystem>

namespace qvsim {
namespace {

double RealtimeMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Null for the queries 4, 7 and 10 and for values that are no line change, which Add then skips.
const char* ChangeName(std::uint8_t value) {
  switch (value) {
    case 5:
      return "break on";
    case 6:
      return "break off";
    case 8:
      return "dtr on";
    case 9:
      return "dtr off";
    case 11:
      return "rts on";
    case 12:
      return "rts off";
    default:
      return nullptr;
  }
}

}  // namespace

SignalRecord::SignalRecord(const std::string& dir, const std::string& port) {
  if (dir.empty()) return;
  // Mode "w" empties the record of an earlier run.
  file_ = std::fopen((std::filesystem::path(dir) / (port + ".lines")).string().c_str(), "w");
}

SignalRecord::~SignalRecord() {
  if (file_) std::fclose(file_);
}

void SignalRecord::Add(double stampMs, std::uint8_t controlValue) {
  const char* change = ChangeName(controlValue);
  if (!file_ || !change) return;
  std::fprintf(file_, "%.3f %s\n", stampMs, change);
  // Readable while qvsim runs: a test may look before it ends.
  std::fflush(file_);
}

void EnableReceiveStamps(int fd) {
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
}

ssize_t ReceiveStamped(int fd, void* buffer, std::size_t size, double& stampMs) {
  iovec io{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
  // The fallback uses the realtime clock, as the kernel's stamps do, so both kinds can be
  // subtracted from each other.
  stampMs = RealtimeMs();
  if (n <= 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
      timespec ts{};
      // Copied out because the control data need not be aligned for a timespec.
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      stampMs = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
  }
  return n;
}

}  // namespace qvsim
