/*
 * Drives a TSerial object through a scripted driver and line, and checks both the answers it gives
 * and the ordered log of device calls behind them. The fixture puts a peer on COM1, hands the
 * driver to the port object and collects the report texts; a test then opens the port, feeds bytes
 * or makes calls, and compares the events logged since its last look. That log keeps growing, so a
 * test interested only in its own calls first takes and drops the events of the open. The last
 * test uses hand-written devices instead, to give answers that contradict each other.
 */
#include "serial/tserial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/scripted_port.h"

using serial::CommTimeouts;
using testing_support::EchoPlug;
using testing_support::FakeClock;
using testing_support::LinePeer;
using testing_support::PortEvent;
using testing_support::ScriptedDriver;
using testing_support::ScriptedLine;

namespace {

constexpr std::uint32_t kMax = serial::kMaxDword;

bool SameTimeouts(const CommTimeouts& a, const CommTimeouts& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// Reduces events to their names, so that one comparison checks both the order and the number of
// device calls. Payloads are then checked by index.
std::vector<std::string> Kinds(const std::vector<PortEvent>& events) {
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.what);
  return kinds;
}

// One port object on a scripted line named COM1, its reports collected.
class TSerialTest : public testing::Test {
 protected:
  void SetUp() override {
    driver_.clock = &clock_;
    driver_.Attach("COM1", peer_);
    port_.Attach(&driver_, [this](const std::string& text) { reports_.push_back(text); });
  }
  bool OpenCom1(const std::string& parity = "None", bool show = false) {
    return port_.Open("COM1", "9600", parity, "8", "Off", show);
  }
  std::shared_ptr<ScriptedLine> Line() { return driver_.Line("COM1"); }
  // The events logged since the last call.
  std::vector<PortEvent> NewEvents() {
    // Hands out the part of the log from index seen_ on. If an open logged six events and they
    // were taken, seen_ is 6 and the next call starts at the seventh. This relies on the log never
    // getting shorter, also across a close, since otherwise the start would lie past the end.
    auto all = Line()->Events();
    std::vector<PortEvent> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::shared_ptr<LinePeer> peer_ = std::make_shared<LinePeer>();
  FakeClock clock_;
  ScriptedDriver driver_;
  // Declared after driver_ and so destroyed before it: the driver it was attached to still exists
  // while the port goes away.
  TSerial port_;
  std::vector<std::string> reports_;
  std::size_t seen_ = 0;
};

struct TimeoutCase {
  std::string name;
  std::function<void(TSerial&)> call;
  CommTimeouts expected;
  std::string systemCall;  // the call that must follow the timeouts
};

TEST_F(TSerialTest, EveryCallAppliesItsOwnTimeoutsFirst) {
  static const std::uint8_t kData[3] = {1, 2, 3};
  // A timed call puts its own time into one total constant, for reading or for writing, and leaves
  // the rest zero. Counts 1 and 4096 are still plain reads, while 0, 4097 and -1 select the drain.
  // The drain ignores the time passed in (500 does not appear in its record) and sets the read
  // interval to kMax with zero totals, which on Win32 lets a read return at once with whatever is
  // waiting.
  const std::vector<TimeoutCase> cases = {
      {"ReadByte", [](TSerial& p) { p.ReadByte(40); }, {0, 0, 40, 0, 0}, "read"},
      {"ReadBlock plain", [](TSerial& p) { p.ReadBlock(1, 33); }, {0, 0, 33, 0, 0}, "read"},
      {"ReadBlock 4096", [](TSerial& p) { p.ReadBlock(4096, 7); }, {0, 0, 7, 0, 0}, "read"},
      {"ReadBlock drain 0", [](TSerial& p) { p.ReadBlock(0, 500); }, {kMax, 0, 0, 0, 0}, "clear"},
      {"ReadBlock drain 4097",
       [](TSerial& p) { p.ReadBlock(4097, 5); },
       {kMax, 0, 0, 0, 0},
       "clear"},
      {"ReadBlock drain -1", [](TSerial& p) { p.ReadBlock(-1, 5); }, {kMax, 0, 0, 0, 0}, "clear"},
      {"WriteByte", [](TSerial& p) { p.WriteByte(0x51, 1000); }, {0, 0, 0, 0, 1000}, "write"},
      {"WriteBuffer", [](TSerial& p) { p.WriteBuffer(kData, 3, 250); }, {0, 0, 0, 0, 250}, "write"},
  };
  ASSERT_TRUE(OpenCom1());
  // Drops the events of the open, so that events[0] in the first round belongs to the first case.
  NewEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(port_);
    const auto events = NewEvents();
    // Stops the test before events[0] and events[1] are indexed in a log that is too short.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].what, "timeouts");
    EXPECT_TRUE(SameTimeouts(events[0].timeouts, c.expected));
    // The record kept in the port object must agree with the one the device received.
    EXPECT_TRUE(SameTimeouts(port_.Timeouts, c.expected));
    EXPECT_EQ(events[1].what, c.systemCall);
  }
}

TEST_F(TSerialTest, OpenConfiguresTheLineThenSetsZeroTimeouts) {
  ASSERT_TRUE(OpenCom1());
  EXPECT_TRUE(port_.Active);
  EXPECT_EQ(port_.PortName, "COM1");
  EXPECT_NE(port_.RxBuffer, nullptr);
  const auto events = Line()->Events();
  // The first getstate is the check made while opening, the second belongs to the configuration;
  // the two UnreadableSettings tests fail them one at a time. Since this assertion fixes the
  // positions, the indexes 2 to 5 below are valid.
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"getstate", "getstate", "setstate", "escape",
                                                     "escape", "timeouts"}));
  const serial::Dcb& dcb = events[2].dcb;
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, 0);
  EXPECT_EQ(dcb.StopBits, 0);
  EXPECT_EQ(dcb.Flags, 0u);
  // DTR is dropped first, then RTS: both lines low right after the open.
  EXPECT_EQ(events[3].value, serial::kClrDtr);
  EXPECT_EQ(events[4].value, serial::kClrRts);
  EXPECT_TRUE(SameTimeouts(events[5].timeouts, {0, 0, 0, 0, 0}));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TSerialTest, OnlyNoneSpelledExactlyMeansNoParity) {
  // The comparison is exact and there is no fallback to no parity: a different case, or even
  // "Odd", ends up as 2, which is even parity on Win32.
  const std::vector<std::pair<std::string, std::uint8_t>> cases = {
      {"None", 0}, {"none", 2}, {"NONE", 2}, {"Even", 2}, {"Odd", 2}, {"", 2}};
  for (const auto& [text, parity] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(OpenCom1(text));
    EXPECT_EQ(Line()->state.Parity, parity);
    // An open object refuses another Open, so without this the next round would fail at its
    // assertion.
    port_.Close();
  }
}

TEST_F(TSerialTest, ClosedObjectAnswersWithoutTouchingTheSystem) {
  const std::uint8_t b = 0;
  // 1000 lies outside the byte range 0 to 255 and also differs from -1, the timeout answer, so a
  // caller can tell a closed port from a silent one. ReadBlock likewise uses -1 here, because 0
  // means that nothing came.
  EXPECT_EQ(port_.ReadByte(10), 1000);
  EXPECT_EQ(port_.ReadBlock(5, 10), -1);
  EXPECT_EQ(port_.ReadBlock(0, 10), -1);
  EXPECT_FALSE(port_.WriteByte(1, 10));
  EXPECT_FALSE(port_.WriteBuffer(&b, 1, 10));
  EXPECT_EQ(port_.ModemStatus(), 0u);
  port_.SetDTR(1);
  port_.SetRTS(1);
  port_.SetBreak(1);
  port_.Close();
  // None of the calls above may have opened the device, and the Close of an object that was never
  // open has to be harmless.
  EXPECT_EQ(driver_.OpenCount("COM1"), 0);

  // The same after a close.
  ASSERT_TRUE(OpenCom1());
  port_.Close();
  // Drops what the open and the close logged, so that the final check for an empty log covers only
  // the calls on the closed object.
  NewEvents();
  EXPECT_FALSE(port_.Active);
  EXPECT_TRUE(port_.PortName.empty());
  EXPECT_EQ(port_.RxBuffer, nullptr);
  EXPECT_EQ(port_.Handle, nullptr);
  EXPECT_EQ(port_.ReadByte(10), 1000);
  EXPECT_FALSE(port_.WriteByte(1, 10));
  port_.SetDTR(0);
  EXPECT_TRUE(NewEvents().empty());
}

TEST_F(TSerialTest, ReadByteGivesTheByteOrMinusOneAfterTheTimeout) {
  ASSERT_TRUE(OpenCom1());
  Line()->Feed(std::vector<std::uint8_t>{0xFF, 0x00});
  // The byte 0xFF has to come back as 255. Read as a signed char it would be -1 and look like a
  // timeout.
  EXPECT_EQ(port_.ReadByte(40), 255);
  EXPECT_EQ(port_.ReadByte(40), 0);
  EXPECT_EQ(port_.ReadByte(20), -1);
}

TEST_F(TSerialTest, ReadBlockReadsUpToCountIntoRxBuffer) {
  ASSERT_TRUE(OpenCom1());
  // 4100 is four more than one full block: the first read takes 4096 bytes, the second asks for 10
  // and gets the remaining 4, and the third finds nothing and answers 0.
  Line()->Feed(std::vector<std::uint8_t>(4100, 0x5A));
  NewEvents();
  EXPECT_EQ(port_.ReadBlock(4096, 40), 4096);
  auto events = NewEvents();
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"timeouts", "read"}));
  EXPECT_EQ(events[1].value, 4096u);
  EXPECT_EQ(port_.RxBuffer[4095], 0x5A);
  // Fewer than asked within the time: the number that came.
  EXPECT_EQ(port_.ReadBlock(10, 20), 4);
  EXPECT_EQ(port_.ReadBlock(1, 20), 0);
}

TEST_F(TSerialTest, DrainTakesEverythingWaitingInPiecesOf4096) {
  ASSERT_TRUE(OpenCom1());
  for (const std::int32_t count : {0, 4097}) {
    SCOPED_TRACE(count);
    Line()->Feed(std::vector<std::uint8_t>(5000, 1));
    NewEvents();
    // The drain alternates between asking for the queue length and reading, until the queue is
    // empty. With 5000 bytes it sees 5000 and reads 4096, sees 904 and reads those, then sees 0
    // and stops, which gives three clears around two reads. The result is the total of all pieces,
    // not the size of the last one.
    EXPECT_EQ(port_.ReadBlock(count, 1000), 5000);
    const auto events = NewEvents();
    ASSERT_EQ(Kinds(events),
              (std::vector<std::string>{"timeouts", "clear", "read", "clear", "read", "clear"}));
    EXPECT_EQ(events[2].value, 4096u);
    EXPECT_EQ(events[4].value, 904u);
  }
}

TEST_F(TSerialTest, DrainOfAnEmptyQueueIsOneClearAndNoRead) {
  ASSERT_TRUE(OpenCom1());
  NewEvents();
  // The timeouts are applied before the queue is looked at, so they appear even when there is
  // nothing to drain.
  EXPECT_EQ(port_.ReadBlock(0, 0), 0);
  EXPECT_EQ(Kinds(NewEvents()), (std::vector<std::string>{"timeouts", "clear"}));
}

TEST_F(TSerialTest, LineOperationsMapToEscapeFunctions) {
  ASSERT_TRUE(OpenCom1());
  NewEvents();
  port_.SetDTR(1);
  port_.SetDTR(0);
  port_.SetRTS(1);
  port_.SetRTS(0);
  port_.SetBreak(1);
  port_.SetBreak(0);
  port_.SetDTR(2);
  port_.SetRTS(255);
  port_.SetBreak(2);
  // Nine calls give only six events, because just 1 and 0 are acted on; 2 and 255 are ignored and
  // not treated as "on". In call order, 5 and 6 switch DTR on and off, 3 and 4 do so for RTS, and
  // 8 and 9 for break.
  std::vector<std::uint32_t> functions;
  for (const auto& e : NewEvents()) {
    ASSERT_EQ(e.what, "escape");
    functions.push_back(e.value);
  }
  EXPECT_EQ(functions, (std::vector<std::uint32_t>{5, 6, 3, 4, 8, 9}));
}

TEST_F(TSerialTest, WritesReachTheLineAndModemStatusIsPassedOn) {
  // Sends written bytes back through its base class and adds a fixed modem status, so one peer
  // serves both halves of the test.
  class Dsr : public EchoPlug {
   public:
    std::uint32_t ModemStatus(ScriptedLine&) override {
      return serial::kMsDsrOn | serial::kMsCtsOn;
    }
  };
  // Replaces the peer from SetUp, and does so before the open so that the port works on this one.
  driver_.Attach("COM1", std::make_shared<Dsr>());
  ASSERT_TRUE(OpenCom1());
  const std::uint8_t data[3] = {0x51, 0xFF, 0x00};
  EXPECT_TRUE(port_.WriteBuffer(data, 3, 100));
  EXPECT_TRUE(port_.WriteByte(0x37, 100));
  // Three bytes from WriteBuffer and one from WriteByte come back as a single block of four, in
  // the order they were written.
  EXPECT_EQ(port_.ReadBlock(4, 100), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(port_.RxBuffer.get(), port_.RxBuffer.get() + 4),
            (std::vector<std::uint8_t>{0x51, 0xFF, 0x00, 0x37}));
  EXPECT_EQ(port_.ModemStatus(), 0x30u);

  // A negative count writes nothing instead of running past the data.
  port_.WriteBuffer(data, -3, 100);
  const auto events = Line()->Events();
  // The device call is still made, as a write event without data; it is not skipped.
  ASSERT_EQ(events.back().what, "write");
  EXPECT_TRUE(events.back().data.empty());
}

TEST_F(TSerialTest, LongNameOrOpenObjectFailsWithoutASystemCall) {
  // The name is refused before the driver is asked. No error code arises, and nothing is reported
  // even though messages are switched on.
  EXPECT_FALSE(port_.Open("COM1234", "9600", "None", "8", "Off", true));
  EXPECT_EQ(port_.LastError, 0u);
  EXPECT_EQ(driver_.OpenCount("COM1234"), 0);
  EXPECT_TRUE(reports_.empty());

  ASSERT_TRUE(OpenCom1());
  // A value planted to show that even a refused Open resets LastError, while the existing
  // connection stays as it was.
  port_.LastError = 77;
  EXPECT_FALSE(port_.Open("COM2", "9600", "None", "8", "Off", true));
  EXPECT_EQ(port_.LastError, 0u);
  EXPECT_TRUE(port_.Active);
  EXPECT_EQ(port_.PortName, "COM1");
  EXPECT_EQ(driver_.OpenCount("COM2"), 0);
}

struct OpenFailureCase {
  std::uint32_t code;
  std::string reason;
};

TEST_F(TSerialTest, OpenFailureKeepsTheCodeAndReportsOnlyWithShowMessages) {
  // Codes 2 and 5 have their own texts, codes made from errno values carry a description of that
  // error, and a code without a text, such as 87, falls back to "Reason is unknown."
  const std::vector<OpenFailureCase> cases = {
      {2, "This port does not exist or is not configured properly."},
      {5, "Access Denied.\r\nThis port may already be in use by another device."},
      {87, "Reason is unknown."},
      {serial::ErrnoCode(EIO), "Input/output error."},
      {serial::ErrnoCode(ENODEV), "No such device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    driver_.Fail("COM3", c.code);
    for (const bool show : {false, true}) {
      reports_.clear();
      // Starts at zero in each round, so the code found afterwards must have been stored by this
      // very call, with or without messages.
      std::uint32_t openError = 0;
      EXPECT_FALSE(port_.Open("COM3", "9600", "None", "8", "Off", show, openError));
      EXPECT_EQ(port_.LastError, c.code);
      EXPECT_EQ(openError, c.code);
      EXPECT_FALSE(port_.Active);
      EXPECT_EQ(port_.Handle, nullptr);
      if (show) {
        EXPECT_EQ(reports_, (std::vector<std::string>{"Could not open port: COM3.  " + c.reason}));
      } else {
        EXPECT_TRUE(reports_.empty());
      }
    }
  }
}

TEST_F(TSerialTest, UnreadableSettingsAtOpenCloseTheDeviceAgain) {
  driver_.failGetCommState = true;
  for (const bool show : {false, true}) {
    reports_.clear();
    EXPECT_FALSE(OpenCom1("None", show));
    EXPECT_FALSE(port_.Active);
    EXPECT_EQ(port_.Handle, nullptr);
    // The driver did open the device, and only the settings could not be read, so no open error
    // code is left behind.
    EXPECT_EQ(port_.LastError, 0u);
    if (show) {
      EXPECT_EQ(reports_,
                (std::vector<std::string>{"Unable to build data control block for serial port."}));
    } else {
      EXPECT_TRUE(reports_.empty());
    }
  }
  // The device was closed each time, so it can be opened again.
  driver_.failGetCommState = false;
  EXPECT_TRUE(OpenCom1());
  // Two rounds that failed after the device was opened, plus the successful one.
  EXPECT_EQ(driver_.OpenCount("COM1"), 3);
}

TEST_F(TSerialTest, UnreadableSettingsInConfigureAreReportedAndOpenSucceeds) {
  // One successful read lets the check in the open pass; the second read, made for the
  // configuration, then fails.
  driver_.getCommStateSuccesses = 1;
  EXPECT_TRUE(OpenCom1());
  EXPECT_TRUE(port_.Active);
  // This text arrives although OpenCom1 passes false for showing messages, unlike the open
  // failures above.
  EXPECT_EQ(reports_, (std::vector<std::string>{"Unable to set configuration on serial port."}));
  // Nothing was applied and the lines were not touched.
  EXPECT_EQ(Kinds(Line()->Events()),
            (std::vector<std::string>{"getstate", "getstate", "timeouts"}));
}

// A device that claims bytes are waiting but never delivers them.
class PhantomQueue : public serial::CommDevice {
 public:
  bool GetCommState(serial::Dcb&) override { return true; }
  bool SetCommState(const serial::Dcb&) override { return true; }
  bool SetCommTimeouts(const CommTimeouts&) override { return true; }
  bool ReadFile(void*, std::uint32_t, std::uint32_t& got) override {
    got = 0;
    ++reads;
    return true;
  }
  bool WriteFile(const void*, std::uint32_t, std::uint32_t& w) override {
    w = 0;
    return true;
  }
  // The queue length never goes down, so a drain that waited for it to reach zero would loop
  // forever. The error bits are set although the call itself succeeds.
  bool ClearCommError(std::uint32_t& errors, std::uint32_t& queue) override {
    errors = 0x10;
    queue = 3;
    return true;
  }
  bool EscapeCommFunction(std::uint32_t) override { return true; }
  bool GetCommModemStatus(std::uint32_t&) override { return false; }
  int reads = 0;
};

class PhantomDriver : public serial::CommDriver {
 public:
  std::unique_ptr<serial::CommDevice> Open(const std::string&, std::uint32_t& error) override {
    error = 0;
    auto device = std::make_unique<PhantomQueue>();
    last = device.get();
    return device;
  }
  // Does not own the device. The port receives the unique_ptr, so this is valid only as long as
  // the port keeps the device.
  PhantomQueue* last = nullptr;
};

TEST(TSerialDevice, DrainEndsWhenTheDeviceDeliversNothingAndFailuresGiveZeroStatus) {
  PhantomDriver driver;
  TSerial port;
  port.Attach(&driver, nullptr);
  ASSERT_TRUE(port.Open("COM9", "9600", "None", "8", "Off", false));
  EXPECT_EQ(port.ReadBlock(0, 0), 0);
  // The queue claims three bytes, one read delivers none, and that empty read ends the drain.
  EXPECT_EQ(driver.last->reads, 1);
  // The error bits from ClearCommError are kept in LastError even though the call returned true.
  EXPECT_EQ(port.LastError, 0x10u);
  EXPECT_EQ(port.ModemStatus(), 0u);
  // A read that succeeds with zero bytes counts as a timeout, not as a byte of value 0.
  EXPECT_EQ(port.ReadByte(5), -1);
}

}  // namespace
