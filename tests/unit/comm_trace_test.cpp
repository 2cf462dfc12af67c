// The line trace: every call that crosses the line is passed on unchanged and leaves
// one line with its tick.
#include "comm/comm_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// Echoes every byte and answers 0x66 to 0x65; DSR follows RTS.
class Board : public LinePeer {
 public:
  // The echo is fed before the answer, so a lone 0x65 leaves 65 66 waiting in that order.
  void OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) override {
    line.Feed(bytes);
    // The whole write has to be this one byte: a 0x65 inside a longer write is only echoed.
    if (bytes == std::vector<std::uint8_t>{0x65}) line.Feed(0x66);
  }
  // Functions other than the two for RTS, such as DTR and break, change nothing here, so only RTS
  // can alter the modem status.
  void OnEscape(std::uint32_t function, ScriptedLine&) override {
    if (function == comm::kSetRts) rts = true;
    if (function == comm::kClrRts) rts = false;
  }
  std::uint32_t ModemStatus(ScriptedLine&) override { return rts ? comm::kMsDsrOn : 0; }
  bool rts = false;
};

// Open() puts the trace around a scripted COM3; a test then moves tick_ by hand between calls,
// drives the port and compares lines_ with the exact text expected. driver_ keeps the record of
// what reached the device, which can still be read once the port is gone.
class CommTraceTest : public testing::Test {
 protected:
  std::unique_ptr<comm::CommDevice> Open() {
    driver_.Attach("COM3", std::make_shared<Board>());
    std::uint32_t error = 0;
    auto inner = driver_.Open("COM3", error);
    EXPECT_NE(inner, nullptr);
    // The wrapper takes over the inner device. Both callbacks capture the fixture, so the port
    // must not outlive it; the tests hold it in a local. The tick is fetched through the callback,
    // so a later change to tick_ shows in the lines that follow.
    return comm::TraceCommDevice(
        std::move(inner), "COM3", "/dev/pts/7",
        {[this](const std::string& l) { lines_.push_back(l); }, [this] { return tick_; }});
  }
  std::uint32_t tick_ = 1000;
  std::vector<std::string> lines_;
  ScriptedDriver driver_;
};

TEST_F(CommTraceTest, EveryByteAndLineChangeWithItsTick) {
  auto port = Open();
  comm::Dcb dcb;
  dcb.BaudRate = 9600;
  EXPECT_TRUE(port->SetCommState(dcb));
  // Setting the timeouts succeeds but adds no line: the expected list goes from the settings
  // straight to DTR.
  comm::CommTimeouts timeouts;
  timeouts.ReadTotalTimeoutConstant = 40;
  EXPECT_TRUE(port->SetCommTimeouts(timeouts));
  tick_ = 1002;
  EXPECT_TRUE(port->EscapeCommFunction(comm::kSetDtr));
  EXPECT_TRUE(port->EscapeCommFunction(comm::kSetBreak));
  EXPECT_TRUE(port->EscapeCommFunction(comm::kClrDtr));
  // The break is held from tick 1002 to 1054, so its length of 52 can be read from the two break
  // lines.
  tick_ = 1054;
  EXPECT_TRUE(port->EscapeCommFunction(comm::kClrBreak));
  const std::uint8_t probe = 0x65;
  std::uint32_t count = 0;
  EXPECT_TRUE(port->WriteFile(&probe, 1, count));
  EXPECT_EQ(count, 1u);
  std::uint8_t in[4] = {};
  tick_ = 1056;
  // Echo and answer are both waiting, so one read takes them and the trace shows a single line, "<
  // 65 66".
  EXPECT_TRUE(port->ReadFile(in, 2, count, comm::Deadline::Within(40)));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(in[0], 0x65);
  EXPECT_EQ(in[1], 0x66);
  tick_ = 1096;
  // A read that runs out of time still succeeds, with a count of 0. The trace tells it from a
  // failure: "nothing (1 wanted)" without "(failed)".
  EXPECT_TRUE(port->ReadFile(in, 1, count, comm::Deadline::Within(40)));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(port->EscapeCommFunction(comm::kSetRts));
  std::uint32_t status = 0;
  EXPECT_TRUE(port->GetCommModemStatus(status));
  EXPECT_EQ(status, comm::kMsDsrOn);
  EXPECT_TRUE(port->EscapeCommFunction(comm::kClrRts));
  EXPECT_TRUE(port->GetCommModemStatus(status));
  // Calls that do not reach the line leave no line.
  std::uint32_t errors = 0, waiting = 0;
  EXPECT_TRUE(port->ClearCommError(errors, waiting));
  EXPECT_TRUE(port->GetCommState(dcb));
  // A read of zero bytes is left out altogether, unlike the read above that wanted one byte and
  // got none.
  EXPECT_TRUE(port->ReadFile(in, 0, count, comm::Deadline::Now()));
  tick_ = 1100;
  // Destroying the port is what writes the close line, so it has to come before the comparison,
  // and after the tick is set to 1100.
  port.reset();
  // The tick is right-aligned in ten columns. Only the baud rate was set above, so 8N1 comes from
  // the defaults of Dcb.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "      1000 COM3 open /dev/pts/7\n",
                        "      1000 COM3 settings 9600 8N1\n",
                        "      1002 COM3 dtr on\n",
                        "      1002 COM3 break on\n",
                        "      1002 COM3 dtr off\n",
                        "      1054 COM3 break off\n",
                        "      1054 COM3 > 65\n",
                        "      1056 COM3 < 65 66\n",
                        "      1096 COM3 < nothing (1 wanted)\n",
                        "      1096 COM3 rts on\n",
                        "      1096 COM3 modem cts off dsr on ri off cd off\n",
                        "      1096 COM3 rts off\n",
                        "      1096 COM3 modem cts off dsr off ri off cd off\n",
                        "      1100 COM3 close\n",
                    }));
  // The device underneath saw every call.
  EXPECT_EQ(driver_.OpenCount("COM3"), 1);
  EXPECT_FALSE(driver_.Line("COM3")->Events().empty());
}

// The trace sits between the port and its device: an answer's due time, which it does
// not write down, still reaches the device, or the read under it would wake per byte.
TEST_F(CommTraceTest, AnAnswersDueTimeReachesTheDeviceUnderneath) {
  auto port = Open();
  const std::uint8_t packet[18] = {};
  std::uint32_t count = 0;
  EXPECT_TRUE(port->WriteFile(packet, 18, count));
  port->AnswerDue(20);
  port.reset();
  bool told = false;
  // The last "answer" event decides, so a later one with another value would fail the test as
  // well.
  for (const auto& e : driver_.Line("COM3")->Events())
    if (e.what == "answer") told = e.value == 20;
  EXPECT_TRUE(told);
  for (const std::string& line : lines_) EXPECT_EQ(line.find("answer"), std::string::npos);
}

// A device whose every call fails, as one that was pulled out.
class DeadDevice : public comm::CommDevice {
 public:
  bool GetCommState(comm::Dcb&) override { return false; }
  bool SetCommState(const comm::Dcb&) override { return false; }
  bool SetCommTimeouts(const comm::CommTimeouts&) override { return false; }
  // The count is cleared even though the call fails, so the trace has a defined number to report:
  // "nothing (1 wanted) (failed)".
  bool ReadFile(void*, std::uint32_t, std::uint32_t& got, const comm::Deadline&) override {
    got = 0;
    return false;
  }
  bool WriteFile(const void*, std::uint32_t, std::uint32_t& written) override {
    written = 0;
    return false;
  }
  bool ClearCommError(std::uint32_t&, std::uint32_t&) override { return false; }
  bool EscapeCommFunction(std::uint32_t) override { return false; }
  // With the status cleared, the failed line lists all four signals as off.
  bool GetCommModemStatus(std::uint32_t& status) override {
    status = 0;
    return false;
  }
};

// Each failed call still leaves its usual line, with "(failed)" at the end; the open and close
// lines carry no such mark.
TEST(CommTrace, FailedCallsAreMarked) {
  std::vector<std::string> lines;
  auto port =
      comm::TraceCommDevice(std::make_unique<DeadDevice>(), "COM12", "rfc2217://bench:4001",
                            {[&](const std::string& l) { lines.push_back(l); }, [] { return 7u; }});
  // The values show that bytes are printed as two upper-case hex digits: 0x00 keeps its leading
  // zero, and 0x0A appears as "0A" instead of breaking the line.
  const std::uint8_t bytes[3] = {0x00, 0xFF, 0x0A};
  std::uint32_t count = 0;
  EXPECT_FALSE(port->WriteFile(bytes, 3, count));
  std::uint8_t in[1];
  EXPECT_FALSE(port->ReadFile(in, 1, count, comm::Deadline::Within(40)));
  EXPECT_FALSE(port->EscapeCommFunction(comm::kSetBreak));
  std::uint32_t status = 0;
  EXPECT_FALSE(port->GetCommModemStatus(status));
  comm::Dcb dcb;
  // No field is left at its default, so "19200 7E2" proves that each is printed: 7 data bits,
  // parity 2 as E, 2 stop bits.
  dcb.BaudRate = 19200;
  dcb.ByteSize = 7;
  dcb.Parity = 2;
  dcb.StopBits = 2;
  EXPECT_FALSE(port->SetCommState(dcb));
  port.reset();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "         7 COM12 open rfc2217://bench:4001\n",
                       "         7 COM12 > 00 FF 0A (failed)\n",
                       "         7 COM12 < nothing (1 wanted) (failed)\n",
                       "         7 COM12 break on (failed)\n",
                       "         7 COM12 modem cts off dsr off ri off cd off (failed)\n",
                       "         7 COM12 settings 19200 7E2 (failed)\n",
                       "         7 COM12 close\n",
                   }));
}

}  // namespace

// DOWNLOADER_TRACE: names separated by commas or blanks, in any case, or "*".
TEST(CommTrace, TheSettingNamesThePortsToTrace) {
  struct Case {
    const char* setting;
    const char* port;
    bool traced;
  };
  // Names are compared whole, so "COM1" does not select COM10. Separators may be mixed or
  // repeated: "COM2 , com3" still yields COM3, and the empty names in "COM2,," match nothing. An
  // unset or empty setting traces no port.
  const Case cases[] = {
      {nullptr, "COM1", false},      {"", "COM1", false},          {"COM1", "COM1", true},
      {"com1", "COM1", true},        {"COM1", "COM10", false},     {"COM2,COM10", "COM10", true},
      {"COM2 , com3", "COM3", true}, {"COM2\tCOM3", "COM3", true}, {"*", "COM7", true},
      {"COM2,,", "COM1", false},
  };
  for (const Case& c : cases) {
    // A null setting is replaced for the message, since a std::string must not be built from a
    // null pointer.
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " + c.port);
    EXPECT_EQ(comm::TraceNamed(c.setting, c.port), c.traced);
  }
}
