// Win32 COM ports through the system driver. The line tests need a port whose far
// end echoes every byte; the Wine stage links one in and names it in
// DOWNLOADER_TEST_ECHO_PORT (e.g. COM9).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "comm/comm_device.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"

namespace {

std::unique_ptr<comm::CommDevice> OpenEchoPort() {
  const char* name = std::getenv("DOWNLOADER_TEST_ECHO_PORT");
  if (name == nullptr || *name == '\0') return nullptr;
  std::uint32_t error = 0xFFFFFFFFu;
  auto device = platform::SystemCommDriver().Open(name, error);
  EXPECT_NE(device, nullptr) << name << " error " << error;
  if (device) {
    EXPECT_EQ(error, 0u);
  }
  return device;
}

comm::CommTimeouts ReadWithin(std::uint32_t ms) {
  comm::CommTimeouts t;
  t.ReadTotalTimeoutConstant = ms;
  return t;
}

}  // namespace

TEST(Win32CommDriver, AMissingPortIsErrorFileNotFound) {
  std::uint32_t error = 0;
  EXPECT_EQ(platform::SystemCommDriver().Open("COM87", error), nullptr);
  EXPECT_EQ(error, comm::kErrorFileNotFound);
}

TEST(Win32CommDriver, SettingsWriteReadTimeoutAndDrain) {
  auto port = OpenEchoPort();
  if (!port) GTEST_SKIP() << "no echo port";

  comm::Dcb dcb;
  ASSERT_TRUE(port->GetCommState(dcb));
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = 0;
  dcb.StopBits = 0;
  dcb.Flags = 0;
  ASSERT_TRUE(port->SetCommState(dcb));
  comm::Dcb back;
  ASSERT_TRUE(port->GetCommState(back));
  EXPECT_EQ(back.BaudRate, 9600u);
  EXPECT_EQ(back.ByteSize, 8u);
  EXPECT_EQ(back.Parity, 0u);
  EXPECT_EQ(back.StopBits, 0u);

  // Whatever a former user left on the line goes first.
  comm::CommTimeouts drain;
  drain.ReadIntervalTimeout = comm::kMaxDword;
  ASSERT_TRUE(port->SetCommTimeouts(drain));
  std::uint8_t buffer[4097];
  std::uint32_t got = 0;
  port->ReadFile(buffer, 4096, got, comm::Deadline::Now());

  comm::CommTimeouts write;
  write.WriteTotalTimeoutConstant = 1000;
  ASSERT_TRUE(port->SetCommTimeouts(write));
  std::uint32_t written = 0;
  ASSERT_TRUE(port->WriteFile("QV7", 3, written));
  EXPECT_EQ(written, 3u);
  ASSERT_TRUE(port->SetCommTimeouts(ReadWithin(2000)));
  ASSERT_TRUE(port->ReadFile(buffer, 3, got, comm::Deadline::Within(2000)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "QV7");

  // Nothing more comes: the read waits its total time and returns no byte.
  ASSERT_TRUE(port->SetCommTimeouts(ReadWithin(100)));
  const std::uint32_t start = platform::TickCount();
  port->ReadFile(buffer, 1, got, comm::Deadline::Within(100));
  EXPECT_EQ(got, 0u);
  EXPECT_GE(platform::TickCount() - start, 80u);

  // Bytes waiting are counted by ClearCommError and taken at once by a drain read.
  ASSERT_TRUE(port->SetCommTimeouts(write));
  ASSERT_TRUE(port->WriteFile("\x00\xFF\x51\x56\x37", 5, written));
  std::uint32_t errors = 0, queued = 0;
  for (int i = 0; i < 100 && queued < 5; ++i) {
    ::Sleep(20);
    ASSERT_TRUE(port->ClearCommError(errors, queued));
  }
  EXPECT_EQ(queued, 5u);
  ASSERT_TRUE(port->SetCommTimeouts(drain));
  ASSERT_TRUE(port->ReadFile(buffer, 4096, got, comm::Deadline::Now()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got),
            std::string("\x00\xFF\x51\x56\x37", 5));
  ASSERT_TRUE(port->ClearCommError(errors, queued));
  EXPECT_EQ(queued, 0u);
}
