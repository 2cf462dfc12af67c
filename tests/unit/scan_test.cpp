// The port scan in-process: scripted ports with fake modules, a scripted toolkit, and
// the 111 lines written to a real file.
#include "identify/scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/download.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "state/program.h"
#include "support/fake_clock.h"
#include "support/fake_module.h"
#include "support/output_file.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// Notes the scan slots in use each time the scan waits.
class MaskGui : public ScriptedGui {
 public:
  void WaitForMessages(MainThreadInbox& wake) override {
    masks.push_back(scan != nullptr ? scan->BusyMask() : 0);
    if (beforeWait) beforeWait();
    ScriptedGui::WaitForMessages(wake);
  }
  const PortScan* scan = nullptr;
  std::function<void()> beforeWait;
  std::vector<std::uint32_t> masks;
};

class ScanTest : public testing::Test {
 protected:
  void SetUp() override {
    driver_.clock = &clock_;
    program_.WriteHandle = out_.handle();
    program_.ModeFlags = mfNoPrompts;
    Form().NoPrompts = true;
    program_.RequestedPort = "AUTO";
  }
  std::string Output() const { return out_.Contents(); }
  TProgressForm& Form() { return form_; }
  ScanSetup Setup(std::uint8_t target) {
    return ScanSetup{gui_,
                     program_.Inbox,
                     program_.PortPool,
                     clock_,
                     program_.PortList,
                     program_.RequestedPort,
                     identify::ProbeNames(program_.ModelNames, program_.CustomProduct,
                                          program_.ObjectImage.DeviceType()),
                     target};
  }
  void Scan(std::uint8_t target) {
    Form().Open(true, "");
    ScanOnly(target);
  }
  // The scan as the download run makes it: rows and 111 lines through its observer.
  void ScanOnly(std::uint8_t target) {
    ProgressScanObserver observer(form_, report_, program_.PortList, program_.CustomProduct);
    const ScanSetup setup = Setup(target);
    PortScan scan(setup, observer);
    gui_.scan = &scan;
    scan.Run();
    gui_.scan = nullptr;
    busyAfter_ = scan.BusyMask();
  }
  // The bytes the host wrote to a port, one entry per write.
  std::vector<std::vector<std::uint8_t>> Writes(const std::string& port) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const PortEvent& e : driver_.Line(port)->Events())
      if (e.what == "write") out.push_back(e.data);
    return out;
  }

  OutputFile out_;
  MaskGui gui_;
  ScriptedDriver driver_;
  FakeClock clock_;
  Program program_{gui_, gui_, driver_, clock_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, clock_};
  const report::Reporter report_{program_};
  std::uint32_t busyAfter_ = 0xFF;  // the scan slots in use when the last scan returned
};

TEST(ProbeOrder, TargetFirstAndBInItsPlace) {
  using Order = std::array<std::uint8_t, 5>;
  EXPECT_EQ(ProbeOrder(0), (Order{2, 3, 4, 5, 6}));
  EXPECT_EQ(ProbeOrder(2), (Order{2, 3, 4, 5, 6}));
  EXPECT_EQ(ProbeOrder(3), (Order{3, 2, 4, 5, 6}));
  EXPECT_EQ(ProbeOrder(5), (Order{5, 3, 4, 2, 6}));
  EXPECT_EQ(ProbeOrder(6), (Order{6, 3, 4, 5, 2}));
  // No exchange for these targets: every model is still tried.
  EXPECT_EQ(ProbeOrder(1), (Order{2, 3, 4, 5, 6}));
  EXPECT_EQ(ProbeOrder(7), (Order{2, 3, 4, 5, 6}));
}

TEST_F(ScanTest, EachPortGetsItsRowAndLine) {
  driver_.Attach("COM1", std::make_shared<FakeModule>("B@1.0"));
  driver_.Attach("COM2", std::make_shared<LinePeer>());
  driver_.Fail("COM3", 2);
  driver_.Attach("COM4", std::make_shared<FakeModule>("E@1.1/24,nolink"));
  program_.PortList.push_back("COM5");
  driver_.Attach("COM5", std::make_shared<EchoPlug>());
  program_.PortList.push_back("COM6");
  driver_.Fail("COM6", 5);
  program_.PortList.push_back("COM7");
  driver_.Fail("COM7", 31);
  program_.PortList.push_back("COM8");
  driver_.Fail("COM8", comm::ErrnoCode(EIO));
  Scan(2);

  // Lines arrive in the order the ports finish; compare them as a set.
  const std::vector<std::string> expected = {
      Inf("111-PORT=COM1 DEVICE=Quorvatrine B VERSION=v1.0 LOOPBACK=Yes ECHO=Yes"),
      Inf("111-PORT=COM2 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No"),
      Inf("111-PORT=COM3 DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a"),
      Inf("111-PORT=COM4 DEVICE=Quorvatrine E24 VERSION=v1.1 LOOPBACK=No ECHO=Yes"),
      Inf("111-PORT=COM5 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=Yes"),
      Inf("111-PORT=COM6 DEVICE=can't open port; in use VERSION=n/a LOOPBACK=n/a ECHO=n/a"),
      Inf("111-PORT=COM7 DEVICE=can't open port VERSION=n/a LOOPBACK=n/a ECHO=n/a"),
      Inf("111-PORT=COM8 DEVICE=can't open port; Input/output error VERSION=n/a "
          "LOOPBACK=n/a ECHO=n/a"),
  };
  std::string out = Output();
  for (const std::string& line : expected) {
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << Visible(line) << " in " << Visible(Output());
    out.erase(at, line.size());
  }
  EXPECT_EQ(out, "");

  const std::vector<std::vector<std::string>> rows = {
      {"COM1:", "Quorvatrine B", "v1.0", "Yes", "Yes", "2"},
      {"COM2:", "", "", "No", "No", "0"},
      {"COM3:", "invalid port", "", "", "", "0"},
      {"COM4:", "Quorvatrine E24", "v1.1", "No", "Yes", "5"},
      {"COM5:", "", "", "No", "Yes", "0"},
      {"COM6:", "can't open port; in use", "", "", "", "0"},
      {"COM7:", "can't open port", "", "", "", "0"},
      {"COM8:", "can't open port; Input/output error", "", "", "", "0"},
  };
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(Form().Cell(c, static_cast<int>(r) + 1), rows[r][static_cast<std::size_t>(c)])
          << "row " << r + 1 << " column " << c;

  // Every port given back, nothing left busy, the hourglass only during the scan.
  EXPECT_EQ(busyAfter_, 0u);
  for (int i = 0; i > -4; --i) EXPECT_FALSE(program_.Port(i).Active);
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"cursor:hourglass", "cursor:default"}));
  EXPECT_FALSE(Form().ScanningTextVisible);
}

TEST_F(ScanTest, SilentPortCostsOneProbe) {
  driver_.Attach("COM1", std::make_shared<LinePeer>());
  program_.RequestedPort = "COM1";
  Scan(5);
  EXPECT_EQ(Writes("COM1"), (std::vector<std::vector<std::uint8_t>>{{0x50}}));
}

TEST_F(ScanTest, ProbesRunTargetFirstUntilNoneIsLeft) {
  driver_.Attach("COM1", std::make_shared<EchoPlug>());
  program_.RequestedPort = "COM1";
  Scan(5);
  // E, C, D, then B's first handshake byte (echoed but not answered), then F.
  EXPECT_EQ(Writes("COM1"),
            (std::vector<std::vector<std::uint8_t>>{{0x50}, {0x65}, {0x58}, {0x51}, {0x49}}));
}

TEST_F(ScanTest, ProbesStopAtTheFirstMatch) {
  driver_.Attach("COM1", std::make_shared<FakeModule>("D@1.1"));
  program_.RequestedPort = "COM1";
  Scan(5);
  EXPECT_EQ(Writes("COM1"), (std::vector<std::vector<std::uint8_t>>{{0x50}, {0x65}, {0x58}}));
  EXPECT_EQ(Form().Cell(1, 1), "Quorvatrine D");
  EXPECT_EQ(Form().Cell(5, 1), "4");
}

TEST_F(ScanTest, RequestedPortLeavesTheOthersIgnored) {
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"})
    driver_.Attach(port, std::make_shared<FakeModule>("C@1.0"));
  program_.RequestedPort = "COM2";
  Scan(3);
  EXPECT_EQ(Visible(Output()),
            Visible(Inf("111-PORT=COM2 DEVICE=Quorvatrine C VERSION=v1.0 LOOPBACK=Yes ECHO=Yes")));
  for (int r : {1, 3, 4}) EXPECT_EQ(Form().Cell(1, r), "ignoring");
  for (const char* port : {"COM1", "COM3", "COM4"}) EXPECT_EQ(driver_.OpenCount(port), 0) << port;
  EXPECT_EQ(driver_.OpenCount("COM2"), 1);
  // The exact comparison: case matters.
  program_.RequestedPort = "com2";
  Scan(3);
  EXPECT_EQ(driver_.OpenCount("COM2"), 1);
  EXPECT_EQ(Form().Cell(1, 2), "ignoring");
}

TEST_F(ScanTest, ProductOfItsOwnDropsTheVersionFromTheLines) {
  program_.CustomProduct = true;
  program_.ObjectImage.bytes[image::kDeviceTypeOffset] = 5;
  program_.ModelNames[5] = "Widget";
  driver_.Attach("COM1", std::make_shared<FakeModule>("F@1.0/40"));
  driver_.Attach("COM2", std::make_shared<FakeModule>("E@1.2/40"));
  program_.PortList = {"COM1", "COM2"};
  Scan(5);
  const std::string out = Output();
  EXPECT_NE(out.find(Inf("111-PORT=COM1 DEVICE=40 LOOPBACK=Yes ECHO=Yes")), std::string::npos)
      << Visible(out);
  EXPECT_NE(out.find(Inf("111-PORT=COM2 DEVICE=Widget40 LOOPBACK=Yes ECHO=Yes")), std::string::npos)
      << Visible(out);
  // The grid keeps the versions and the model found.
  EXPECT_EQ(Form().Cell(2, 1), "v1.0");
  EXPECT_EQ(Form().Cell(5, 1), "6");
}

// Holds its port's identification until another port's line has been opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class GatedPeer : public EchoPlug {
 public:
  GatedPeer(std::shared_ptr<Gate> gate, bool opens) : gate_(std::move(gate)), opens_(opens) {}
  void OnEscape(std::uint32_t, ScriptedLine&) override {
    if (opens_)
      gate_->Open();
    else
      gate_->Wait();
  }

 private:
  std::shared_ptr<Gate> gate_;
  bool opens_;
};

TEST_F(ScanTest, FifthPortWaitsForTheLowestFreeSlot) {
  auto gate = std::make_shared<Gate>();
  // COM2 fails at once and frees slot 2; the others cannot finish before COM5 started.
  driver_.Attach("COM1", std::make_shared<GatedPeer>(gate, false));
  driver_.Fail("COM2", 2);
  driver_.Attach("COM3", std::make_shared<GatedPeer>(gate, false));
  program_.PortList.push_back("COM5");
  driver_.Attach("COM5", std::make_shared<GatedPeer>(gate, true));
  driver_.Attach("COM4", std::make_shared<GatedPeer>(gate, false));
  Scan(0);
  // The first wait: all four slots taken. Once COM2's result freed slot 2, COM5 took it,
  // so the scan waits for the rest with all four slots taken again.
  ASSERT_GE(gui_.masks.size(), 2u);
  EXPECT_EQ(gui_.masks[0], 0x0Fu);
  EXPECT_EQ(gui_.masks[1], 0x0Fu);
  EXPECT_EQ(busyAfter_, 0u);
  EXPECT_NE(Output().find("111-PORT=COM5 DEVICE=none"), std::string::npos) << Visible(Output());
}

// All four slots come free at once while a fifth port still waits for one: the
// hourglass stays until the last result is shown, and goes once.
TEST_F(ScanTest, HourglassStaysUntilTheLastResult) {
  for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5"})
    driver_.Attach(port, std::make_shared<EchoPlug>());
  program_.PortList.push_back("COM5");
  std::mutex mutex;
  std::condition_variable posted;
  int results = 0;
  program_.Inbox.SetWakeHook([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++results;
    posted.notify_all();
  });
  // The first wait (four slots taken) lasts until all four results are in the inbox.
  bool first = true;
  gui_.beforeWait = [&] {
    if (!first) return;
    first = false;
    std::unique_lock<std::mutex> lock(mutex);
    posted.wait(lock, [&] { return results >= 4; });
  };
  Scan(0);
  program_.Inbox.SetWakeHook(nullptr);
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"cursor:hourglass", "cursor:default"}));
  EXPECT_NE(Output().find("111-PORT=COM5 DEVICE=none"), std::string::npos) << Visible(Output());
}

struct ViewCase {
  int ports;
  const char* requested;
  int topBefore, topAfter;
};

TEST_F(ScanTest, ResultRowIsBroughtIntoView) {
  const ViewCase cases[] = {
      {9, "COM9", 1, 4},
      {9, "COM2", 4, 2},
      {9, "COM5", 2, 2},
      {9, "COM7", 2, 2},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.requested);
    program_.PortList.clear();
    for (int i = 1; i <= c.ports; ++i) program_.PortList.push_back("COM" + std::to_string(i));
    program_.RequestedPort = c.requested;
    Form().Open(true, "");
    Form().SetTopRow(c.topBefore);
    ScanOnly(0);
    EXPECT_EQ(Form().TopRow(), c.topAfter);
  }
}

// A board that says when the host first touches its line.
class TouchedBoard : public LinePeer {
 public:
  void OnEscape(std::uint32_t, ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    touched_ = true;
    changed_.notify_all();
  }
  void AwaitTouch() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return touched_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool touched_ = false;
};

// A scan broken off by a fault lets go of a thread while it identifies its port: the
// thread still posts its result, which finds no owner and is dropped; the slot is free.
TEST_F(ScanTest, ThreadLetGoWhileItIdentifiesDropsItsResult) {
  auto board = std::make_shared<TouchedBoard>();
  driver_.Attach("COM1", board);
  Form().Open(true, "");
  ProgressScanObserver observer(form_, report_, program_.PortList, program_.CustomProduct);
  const ScanSetup setup = Setup(3);
  PortScan scan(setup, observer);
  auto thread = std::make_shared<TIdentificationThread>(scan, 1, 0);
  EXPECT_EQ(scan.BusyMask(), ScanSlotMask[1]);
  thread->Start();
  board->AwaitTouch();
  thread.reset();  // joins: the thread ends while its object is being destroyed
  EXPECT_EQ(scan.BusyMask(), 0u);
  EXPECT_EQ(program_.Inbox.RunPending(), 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Form().Cell(TProgressForm::kDeviceColumn, 1), "");
  EXPECT_EQ(driver_.OpenCount("COM1"), 1);
}

TEST_F(ScanTest, RepeatedScansLeaveNothingBehind) {
  driver_.Attach("COM1", std::make_shared<FakeModule>("F@1.2/40"));
  driver_.Attach("COM2", std::make_shared<EchoPlug>());
  for (int i = 0; i < 3; ++i) {
    Scan(6);
    EXPECT_EQ(Form().Cell(1, 1), "Quorvatrine F40");
    EXPECT_EQ(Form().Cell(2, 1), "v1.2");
    EXPECT_EQ(busyAfter_, 0u);
  }
  EXPECT_EQ(driver_.OpenCount("COM1"), 3);
}

}  // namespace
