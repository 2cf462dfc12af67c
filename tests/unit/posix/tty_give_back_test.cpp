// A real UART's driver state that the open changes and the close must give back: the
// low-latency flag (ptys have no serial driver state, so this needs a serial port; the
// test only opens and closes it, nothing is sent).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/comm_posix.h"

namespace {

// DOWNLOADER_TEST_UART, else the first on-board port.
std::string Uart() {
  const char* named = std::getenv("DOWNLOADER_TEST_UART");
  return named != nullptr && *named != '\0' ? named : "/dev/ttyS0";
}

bool ReadFlags(const std::string& path, int& flags) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  serial_struct info{};
  const bool ok = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
  flags = info.flags;
  ::close(fd);
  return ok;
}

bool WriteLowLatency(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  serial_struct info{};
  bool ok = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
  info.flags = on ? (info.flags | ASYNC_LOW_LATENCY) : (info.flags & ~ASYNC_LOW_LATENCY);
  ok = ok && ::ioctl(fd, TIOCSSERIAL, &info) == 0;
  ::close(fd);
  return ok;
}

TEST(TtyGiveBack, LowLatencyGoesBackAsItWas) {
  const std::string uart = Uart();
  int original = 0;
  if (::geteuid() != 0 || !ReadFlags(uart, original))
    GTEST_SKIP() << "needs root and a serial port with a driver (" << uart << ")";
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "low latency on before" : "low latency off before");
    ASSERT_TRUE(WriteLowLatency(uart, before));
    std::uint32_t error = 0;
    auto device = platform::posix::OpenTty(uart, error);
    ASSERT_NE(device, nullptr) << error;
    int flags = 0;
    ASSERT_TRUE(ReadFlags(uart, flags));
    EXPECT_NE(flags & ASYNC_LOW_LATENCY, 0) << "the open switches it on";
    device.reset();
    ASSERT_TRUE(ReadFlags(uart, flags));
    EXPECT_EQ((flags & ASYNC_LOW_LATENCY) != 0, before);
  }
  WriteLowLatency(uart, (original & ASYNC_LOW_LATENCY) != 0);
}

}  // namespace
