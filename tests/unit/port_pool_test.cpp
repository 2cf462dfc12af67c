
/*
 * Checks the pool of four serial ports that a Program owns, using scripted lines and a scripted
 * window in place of real ones. AcquirePort opens a named port in the first free entry and returns
 * its index, 0, -1, -2 or -3, which Program::Port takes; closing the port frees the entry again. A
 * result of kNoPort comes with an error code when the system refused the open and with 0 when it
 * was not asked. Threads share the pool, and messages raised away from the main thread wait in the
 * Inbox until the main thread runs them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "report/report.h"
#include "state/program.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using testing_support::LinePeer;
using testing_support::ScriptedDriver;

namespace {

class PortPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    // Connected before any port is acquired, so that a message raised during an open reaches the
    // window and the pipe.
    report::ConnectPortMessages(program_);
    // Five lines for four entries: one name is left over to meet a full pool.
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5"}) {
      driver_.Attach(name, std::make_shared<LinePeer>());
    }
  }
  std::int32_t Acquire(const std::string& name, std::uint32_t& code) {
    // A value no test expects, so a call that leaves the code unset is noticed.
    code = 99;
    return program_.PortPool.AcquirePort(name, code);
  }

  ScriptedDriver driver_;
  testing_support::ScriptedGui gui_;
  // Declared last because it is given the window and the driver: members are built in this order
  // and destroyed in reverse, so both outlive it.
  Program program_{gui_, gui_, driver_};
};

TEST_F(PortPoolTest, HandsOutEntriesInOrderUntilNoneIsFree) {
  std::uint32_t code = 0;
  const std::vector<std::string> names = {"COM1", "COM2", "COM3", "COM4"};
  const std::vector<std::int32_t> expected = {0, -1, -2, -3};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Acquire(names[i], code), expected[i]);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(program_.Port(expected[i]).PortName, names[i]);
  }
  // With the pool full the code is 0 and the driver is not asked at all, so the line's open count
  // stays at 0.
  EXPECT_EQ(Acquire("COM5", code), serial::kNoPort);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(driver_.OpenCount("COM5"), 0);
  for (std::int32_t index : expected) EXPECT_TRUE(program_.Port(index).Active);

  // A closed entry is the next one given out; the others stay as they were.
  program_.Port(-2).Close();
  EXPECT_EQ(Acquire("COM5", code), -2);
  EXPECT_EQ(program_.Port(-2).PortName, "COM5");
  EXPECT_EQ(program_.Port(-1).PortName, "COM2");
}

TEST_F(PortPoolTest, OpensWithThePoolSettings) {
  std::uint32_t code = 0;
  ASSERT_EQ(Acquire("COM2", code), 0);
  const comm::Dcb& dcb = driver_.Line("COM2")->state;
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  // In the DCB's coding, parity 0 is none and stop bits 0 means one stop bit.
  EXPECT_EQ(dcb.Parity, 0);
  EXPECT_EQ(dcb.StopBits, 0);
  EXPECT_EQ(dcb.Flags, 0u);
}

TEST_F(PortPoolTest, FailedOpenGivesTheCodeAndFreesTheEntry) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {2, "COM7"}, {5, "COM8"}, {31, "COM9"}};
  for (const auto& [error, name] : cases) {
    SCOPED_TRACE(name);
    // The driver's error must come back unchanged, whatever its number.
    driver_.Fail(name, error);
    std::uint32_t code = 0;
    EXPECT_EQ(Acquire(name, code), serial::kNoPort);
    EXPECT_EQ(code, error);
    EXPECT_FALSE(program_.Port(0).Active);
  }
  // The entry that failed is chosen again.
  std::uint32_t code = 0;
  EXPECT_EQ(Acquire("COM1", code), 0);
  EXPECT_EQ(code, 0u);
}

// A name Open refuses before it reaches the system (longer than six characters) leaves
// the entry free: it is the one chosen next, and all four can still be had.
TEST_F(PortPoolTest, NameRefusedByOpenFreesTheEntry) {
  std::uint32_t code = 0;
  // Five attempts are more than the four entries, so a refusal that kept its entry would use up
  // the pool.
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(Acquire("COM1234", code), serial::kNoPort);
    // The code is 0 here as with a full pool, so the code alone does not tell these two cases
    // apart.
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(program_.Port(0).Active);
  }
  const std::vector<std::string> names = {"COM1", "COM2", "COM3", "COM4"};
  const std::vector<std::int32_t> expected = {0, -1, -2, -3};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Acquire(names[i], code), expected[i]);
}

TEST_F(PortPoolTest, PortHeldElsewhereIsInUse) {
  std::uint32_t code = 0;
  ASSERT_EQ(Acquire("COM1", code), 0);
  // The line is already open, so this attempt takes entry -1, fails with code 5 and gives the
  // entry back; COM2 then gets -1.
  EXPECT_EQ(Acquire("COM1", code), serial::kNoPort);
  EXPECT_EQ(code, 5u);
  // The entry that failed is chosen again.
  EXPECT_EQ(Acquire("COM2", code), -1);
}

TEST_F(PortPoolTest, ConcurrentCallersGetDistinctEntries) {
  for (int round = 0; round < 20; ++round) {
    std::vector<std::int32_t> got(4, 99);
    // A starting gate: each thread counts itself in and waits for the other three, so the four
    // calls really overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < 4) std::this_thread::yield();
        std::uint32_t code = 0;
        // Each thread writes its own element, so no lock is needed, and the results are read after
        // the joins.
        got[static_cast<std::size_t>(i)] =
            program_.PortPool.AcquirePort("COM" + std::to_string(i + 1), code);
      });
    }
    for (auto& t : threads) t.join();
    // An entry given out twice would shrink the set below four. Which thread gets which entry is
    // left open, so the names are checked through the indexes they received.
    EXPECT_EQ(std::set<std::int32_t>(got.begin(), got.end()),
              (std::set<std::int32_t>{0, -1, -2, -3}));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(program_.Port(got[static_cast<std::size_t>(i)]).PortName,
                "COM" + std::to_string(i + 1));
    }
    // Frees the four entries, without which the next round would find the pool full.
    program_.PortPool.CloseAll();
  }
}

// Threads that each borrow, use and give back ports many times: an entry is never
// handed to two owners, and a closing owner's clean-up is over before the next open.
TEST_F(PortPoolTest, BorrowAndCloseFromManyThreads) {
  std::atomic<int> failures{0};
  std::atomic<int> owners[4] = {};
  std::vector<std::thread> threads;
  // Six threads share five names and four entries, so they compete for both: threads 0 and 5 both
  // want COM1.
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      const std::string name = "COM" + std::to_string(i % 5 + 1);
      for (int n = 0; n < 200; ++n) {
        std::uint32_t code = 0;
        const std::int32_t index = program_.PortPool.AcquirePort(name, code);
        // A full pool or a line in use is an expected outcome here, not a failure.
        if (index == serial::kNoPort) continue;
        // Negating the index turns 0 to -3 into 0 to 3 for the array. A count other than 1 means
        // someone else holds the entry.
        if (++owners[-index] != 1) ++failures;
        TSerial& port = program_.Port(index);
        if (port.PortName != name || port.RxBuffer == nullptr) ++failures;
        port.WriteByte(0x55, 10);
        port.ReadBlock(0, 0);
        // Counted down before the close: once the entry is free another thread may take it at
        // once, and counting down later would report two owners that never overlapped.
        --owners[-index];
        port.Close();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

// Makes a single read, so the caller closes the write end first; otherwise an empty pipe could
// keep it waiting.
std::string ReadPipe(platform::Handle h) {
  std::string bytes(4096, '\0');
  std::size_t got = 0;
  if (!platform::ReadFile(h, bytes.data(), bytes.size(), got)) return {};
  bytes.resize(got);
  return bytes;
}

TEST_F(PortPoolTest, ConfigurationMessageFromAScanThreadIsShownOnTheMainThreadWithoutEot) {
  platform::Handle readEnd = platform::kInvalidHandle;
  platform::Handle writeEnd = platform::kInvalidHandle;
  ASSERT_TRUE(platform::CreatePipe(readEnd, writeEnd, 4096, false, false));
  program_.WriteHandle = writeEnd;
  // Makes the open raise the configuration message, although the port is still handed out as entry
  // 0.
  driver_.getCommStateSuccesses = 1;

  std::int32_t index = 99;
  std::thread scan([&] {
    std::uint32_t code = 0;
    index = program_.PortPool.AcquirePort("COM3", code);
  });
  scan.join();
  EXPECT_EQ(index, 0);
  // Nothing may reach the window from the scan thread; the message sits in the Inbox until
  // RunPending is called here.
  EXPECT_TRUE(gui_.events.empty());
  ASSERT_FALSE(program_.Inbox.Empty());

  program_.Inbox.RunPending();
  EXPECT_EQ(gui_.events, (std::vector<std::string>{
                             "beep:48", "error:Unable to set configuration on serial port."}));
  // The program lets go of the handle before it is closed, so it cannot write to a closed one
  // later.
  program_.WriteHandle = platform::kInvalidHandle;
  platform::CloseHandle(writeEnd);
  // The literal is split because a hexadecimal escape takes every hex digit after it: the E of
  // "ERR" would become part of the first character.
  EXPECT_EQ(ReadPipe(readEnd),
            "\x01"
            "ERR:Unable to set configuration on serial port.\r\n");
  platform::CloseHandle(readEnd);
}

TEST_F(PortPoolTest, ConfigurationMessageOnTheMainThreadIsReportedAtOnce) {
  driver_.getCommStateSuccesses = 1;
  std::uint32_t code = 0;
  EXPECT_EQ(Acquire("COM1", code), 0);
  // On the main thread the message skips the Inbox, so the beep and the error are there without
  // RunPending.
  EXPECT_TRUE(program_.Inbox.Empty());
  EXPECT_EQ(gui_.events, (std::vector<std::string>{
                             "beep:48", "error:Unable to set configuration on serial port."}));
}

}  // namespace
