// The download in-process: simulated modules on a scripted line, a scripted toolkit and the
// status lines written to a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "identify/model_table.h"
#include "image_builder.h"
#include "platform/platform.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "run/arguments.h"
#include "run/process_image.h"
#include "state/program.h"
#include "support/fake_clock.h"
#include "support/fake_module.h"
#include "support/output_file.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<std::uint8_t>;

class DownloadRunTest : public testing::Test {
 protected:
  void SetUp() override {
    driver_.clock = &clock_;
    program_.WriteHandle = out_.handle();
  }
  std::string Output() const { return out_.Contents(); }

  qv::ImagePlan Plan(std::uint8_t model, std::vector<int> packetCounts) {
    qv::ImagePlan plan;
    plan.model = model;
    plan.product = program_.ModelNames[model];
    for (std::size_t s = 0; s < packetCounts.size(); ++s)
      plan.slots.push_back(qv::GeneratedPackets(static_cast<int>(s), packetCounts[s]));
    return plan;
  }
  void Load(const qv::ImagePlan& plan) { program_.ObjectImage = qv::BuildImage(plan); }
  std::shared_ptr<FakeModule> Attach(const std::string& port, const std::string& plan) {
    auto module = std::make_shared<FakeModule>(plan);
    driver_.Attach(port, module);
    return module;
  }
  std::vector<Bytes> Packets(const qv::ImagePlan& plan, int slot) {
    std::vector<Bytes> out;
    for (const auto& p : plan.slots[static_cast<std::size_t>(slot)])
      out.emplace_back(p.begin(), p.end());
    return out;
  }
  // Runs a job as the tool would for these words.
  void Job(const std::vector<std::string>& words) {
    program_.ArgList = words;
    ParseArguments(program_);
    ProcessImage(program_);
  }
  std::string WriteImage(const qv::ImagePlan& plan) {
    const image::ObjectImage img = qv::BuildImage(plan);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
    return dir_.File("img.obj");
  }

  TempDir dir_;
  OutputFile out_;
  ScriptedGui gui_;
  ScriptedDriver driver_;
  FakeClock clock_;
  Program program_{gui_, gui_, driver_, clock_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, clock_};
};

// Whether the progress window was still shown when the toolkit last heard of it.
bool ProgressWindowLeftOpen(const std::vector<std::string>& events) {
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if (*e == "progress-show") return true;
    if (*e == "progress-close" || *e == "progress-modal") return false;
  }
  return false;
}

// A pool entry opened on a port, as the download run holds it.
std::int32_t Take(Program& program, const std::string& port) {
  std::uint32_t error = 0;
  const std::int32_t index = program.PortPool.AcquirePort(port, error);
  EXPECT_NE(index, serial::kNoPort) << "error " << error;
  return index;
}

// DownloadSlot as the download run calls it, on the pool entry and the progress window.
bool Slot(Program& program, TProgressForm& form, std::uint8_t model, int slot, std::int32_t pool) {
  const report::Reporter report(program);
  ProgressSlotObserver observer(form, report, (program.ModeFlags & mfUpdates) != 0);
  return DownloadSlot(program.Port(pool), program.clock, program.ObjectImage, model, slot,
                      observer);
}

// What a slot transfer tells its observer, in order.
class RecordingObserver : public SlotObserver {
 public:
  std::vector<std::string> events;
  void Step(int slot) override { events.push_back("step " + std::to_string(slot)); }
  void ToggleIndicator() override { events.push_back("indicator"); }
  void Error(report::Status status) override {
    events.push_back("error " + report::StatusText(status));
  }
};

// The transfer needs only the port, the image and an observer: each stored packet is a
// step, the indicator blinks on the first one, and a refused packet is the one error.
TEST(SlotTransfer, TellsItsObserverEachStepAndTheError) {
  FakeClock clock;
  ScriptedDriver driver;
  driver.clock = &clock;
  auto module = std::make_shared<FakeModule>("C@1.0,status=0.2=2");
  driver.Attach("COM1", module);
  TSerial port;
  port.Attach(&driver, nullptr);
  ASSERT_TRUE(port.Open("COM1", "9600", "None", "8", "Off", false));
  qv::ImagePlan plan;
  plan.model = 3;
  plan.product = "Quorvatrine C";
  plan.slots.push_back(qv::GeneratedPackets(0, 4));
  const image::ObjectImage image = qv::BuildImage(plan);
  RecordingObserver observer;
  EXPECT_FALSE(DownloadSlot(port, clock, image, 3, 0, observer));
  ASSERT_FALSE(observer.events.empty());
  EXPECT_EQ(observer.events.front(), "indicator");
  std::vector<std::string> rest;
  for (const std::string& e : observer.events)
    if (e != "indicator") rest.push_back(e);
  EXPECT_EQ(rest,
            (std::vector<std::string>{"step 0", "step 0", "error 024-EEPROM verify failure."}));
  EXPECT_EQ(module->Slots(), std::vector<int>{0});
  EXPECT_EQ(module->Stored(0).size(), 2u);
}

// Each packet's echo and status byte are all in 20 character times after its write; the
// port is told so before the echo is read, so that it can sleep until then.
TEST_F(DownloadRunTest, EachPacketTellsThePortWhenItsAnswerIsDue) {
  const qv::ImagePlan plan = Plan(3, {0, 3});
  Load(plan);
  auto module = Attach("COM1", "C@1.0");
  const std::int32_t pool = Take(program_, "COM1");
  form_.AssignProgressBars();
  EXPECT_TRUE(Slot(program_, form_, 3, 1, pool));
  program_.Port(pool).Close();

  const std::vector<Bytes> packets = Packets(plan, 1);
  const auto events = driver_.Line("COM1")->Events();
  int answered = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].what != "write" || events[i].data.size() != 18) continue;
    ASSERT_LT(i + 1, events.size());
    EXPECT_EQ(events[i + 1].what, "answer");
    EXPECT_EQ(events[i + 1].value, 20u);
    // The echo read comes after it.
    for (std::size_t j = i + 2; j < events.size(); ++j) {
      if (events[j].what != "read" && events[j].what != "timeouts") {
        ADD_FAILURE() << "between the answer and the echo read: " << events[j].what;
      }
      if (events[j].what == "read") break;
    }
    ++answered;
  }
  EXPECT_EQ(answered, static_cast<int>(packets.size()));
  // Nothing else asks for a slept-for answer: the probe and slot byte reads look at once.
  int answers = 0;
  for (const auto& e : events) answers += e.what == "answer" ? 1 : 0;
  EXPECT_EQ(answers, answered);
  EXPECT_EQ(module->Stored(1), packets);
}

TEST_F(DownloadRunTest, SlotGoesOnTheWireAsStored) {
  const qv::ImagePlan plan = Plan(3, {0, 3});
  Load(plan);
  auto module = Attach("COM1", "C@1.0");
  const std::int32_t pool = Take(program_, "COM1");
  form_.AssignProgressBars();
  EXPECT_TRUE(Slot(program_, form_, 3, 1, pool));
  program_.Port(pool).Close();

  // After the identification: the slot number, each packet in one write, the end byte.
  std::vector<Bytes> writes;
  for (const auto& e : driver_.Line("COM1")->Events())
    if (e.what == "write") writes.push_back(e.data);
  ASSERT_GE(writes.size(), 6u);
  const std::vector<Bytes> tail(writes.end() - 5, writes.end());
  const std::vector<Bytes> packets = Packets(plan, 1);
  EXPECT_EQ(tail,
            (std::vector<Bytes>{Bytes{0x01}, packets[0], packets[1], packets[2], Bytes{0x00}}));
  EXPECT_EQ(*(writes.end() - 6), Bytes{0x65});
  EXPECT_EQ(module->Slots(), std::vector<int>{1});
  EXPECT_EQ(module->Stored(1), packets);
  EXPECT_EQ(form_.Slots[1].progress, 3);
  EXPECT_EQ(Output(), "");
}

// A toolkit that notes the transmit indicator's colour at every repaint.
class IndicatorGui : public ScriptedGui {
 public:
  std::vector<std::uint32_t> colours;
  void RepaintProgress(TProgressForm& form) override {
    if (colours.empty() || colours.back() != form.TXStatusColor)
      colours.push_back(form.TXStatusColor);
  }
};

// A module that takes 10 ms of the line's clock to store each packet.
class TenMsPerPacket : public FakeModule {
 public:
  explicit TenMsPerPacket(Clock& clock) : FakeModule("C@1.0"), clock_(clock) {}
  void OnWrite(const Bytes& bytes, ScriptedLine& line) override {
    if (bytes.size() == image::kPacketSize) clock_.Wait(10);
    FakeModule::OnWrite(bytes, line);
  }

 private:
  Clock& clock_;
};

// The indicator blinks on the first packet and then on the first packet that starts
// 25 ms or more after the last blink: at 10 ms a packet, every third one.
TEST_F(DownloadRunTest, IndicatorBlinksOnTheFirstPacketAndEvery25Ms) {
  IndicatorGui gui;
  FakeClock clock;
  ScriptedDriver driver;
  driver.clock = &clock;
  Program program(gui, gui, driver, clock);
  TProgressForm form(gui, gui, program.PortList, program.ObjectImage, clock);
  const qv::ImagePlan plan = Plan(3, {128});
  program.ObjectImage = qv::BuildImage(plan);
  driver.Attach("COM1", std::make_shared<TenMsPerPacket>(clock));
  const std::int32_t pool = Take(program, "COM1");
  form.AssignProgressBars();
  const std::uint32_t green = TProgressForm::kGreen;
  form.TXStatusColor = green;
  gui.colours = {green};
  EXPECT_TRUE(Slot(program, form, 3, 0, pool));
  program.Port(pool).Close();

  ASSERT_GE(gui.colours.size(), 2u);
  EXPECT_EQ(gui.colours[1], TProgressForm::kLime);  // the first packet's toggle
  // Packets 0, 3, 6 .. 126.
  EXPECT_EQ(gui.colours.size() - 1, 43u);
  // Packet writes, counted to be sure the slot went out whole.
  int packetWrites = 0;
  for (const auto& e : driver.Line("COM1")->Events())
    if (e.what == "write" && e.data.size() == image::kPacketSize) ++packetWrites;
  EXPECT_EQ(packetWrites, 128);
  EXPECT_EQ(form.Slots[0].progress, 128);
}

TEST_F(DownloadRunTest, EmptySlotSendsSlotByteAndEndByteOnly) {
  const qv::ImagePlan plan = Plan(4, {0});
  Load(plan);
  auto module = Attach("COM2", "D@1.0");
  const std::int32_t pool = Take(program_, "COM2");
  EXPECT_TRUE(Slot(program_, form_, 4, 0, pool));
  program_.Port(pool).Close();
  std::vector<Bytes> writes;
  for (const auto& e : driver_.Line("COM2")->Events())
    if (e.what == "write") writes.push_back(e.data);
  EXPECT_EQ(writes, (std::vector<Bytes>{Bytes{0x58}, Bytes{0x00}, Bytes{0x00}}));
  EXPECT_EQ(module->Slots(), std::vector<int>{0});
}

// A count above what a slot record holds sends the 128 packets the record has.
TEST_F(DownloadRunTest, SlotNeverReadsPastItsRecord) {
  const qv::ImagePlan plan = Plan(3, {0, 0, 0, 0, 0, 0, 0, 128});
  Load(plan);
  program_.ObjectImage.bytes[image::kSlotsOffset + image::kSlotRecordSize * 7] = 255;
  auto module = Attach("COM1", "C@1.0");
  const std::int32_t pool = Take(program_, "COM1");
  form_.AssignProgressBars();
  EXPECT_TRUE(Slot(program_, form_, 3, 7, pool));
  program_.Port(pool).Close();
  EXPECT_EQ(module->Slots(), std::vector<int>{7});
  EXPECT_EQ(module->Stored(7), Packets(plan, 7));
}

struct StatusCase {
  const char* name;
  const char* fault;  // of packet 3
  std::string error;
};

TEST_F(DownloadRunTest, StatusByteDecidesEachPacket) {
  const std::string k025 =
      "025-Hardware communication failure.  Check serial cable and power supply.";
  const std::vector<StatusCase> cases = {
      {"verify failure", "status=0.3=2", "024-EEPROM verify failure."},
      {"other value", "status=0.3=1", k025},
      {"0xFF", "status=0.3=255", k025},
      {"no status byte", "nostatus=0.3", k025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(gui_, gui_, driver_, clock_);
    TProgressForm form(gui_, gui_, program.PortList, program.ObjectImage, clock_);
    program.WriteHandle = out_.Restart();
    const qv::ImagePlan plan = Plan(2, {5});
    program.ObjectImage = qv::BuildImage(plan);
    program.SwitchBits = 0x44;  // /NoPrompts and a file: the line without a dialog
    auto module = Attach("COM3", std::string("B@1.0,") + c.fault);
    const std::int32_t pool = Take(program, "COM3");
    form.AssignProgressBars();
    EXPECT_FALSE(Slot(program, form, 2, 0, pool));
    program.Port(pool).Close();
    EXPECT_EQ(Visible(Output()), Visible(Err(c.error)));
    EXPECT_EQ(form.Slots[0].progress, 3);
    EXPECT_EQ(module->Slots(), std::vector<int>{0});
    EXPECT_EQ(module->Stored(0).size(), 3u);
    // The end byte follows the failed packet; nothing more is sent.
    const auto events = driver_.Line("COM3")->Events();
    std::vector<Bytes> writes;
    for (const auto& e : events)
      if (e.what == "write") writes.push_back(e.data);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), Bytes{0x00});
    EXPECT_EQ(writes[writes.size() - 2], Packets(plan, 0)[3]);
  }
}

TEST_F(DownloadRunTest, ImageWithoutSlotsEndsWithItsOwnLineAndNoScan) {
  Load(Plan(2, {}));
  DownloadImage(program_);
  EXPECT_EQ(Visible(Output()),
            Visible(Evt("045-Nothing to download: the image holds no program slots.")));
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"cursor:hourglass", "cursor:default"}));
  EXPECT_FALSE(program_.CustomProduct);
  EXPECT_EQ(driver_.OpenCount("COM1"), 0);
}

TEST_F(DownloadRunTest, ProductTextRenamesTheModelForTheRestOfTheProcess) {
  qv::ImagePlan plan = Plan(3, {});
  plan.product = "Widget";
  Load(plan);
  DownloadImage(program_);
  EXPECT_TRUE(program_.CustomProduct);
  EXPECT_EQ(program_.ModelNames[3], "Widget");

  // A later image with the standard name does not clear the mark.
  plan.product = "Quorvatrine C";
  Load(plan);
  DownloadImage(program_);
  EXPECT_TRUE(program_.CustomProduct);
  EXPECT_EQ(program_.ModelNames[3], "Quorvatrine C");
}

// An image for a model above the table (acceptance refuses one, several layers away)
// renames the entry of the unknown model, never memory beside the table.
TEST_F(DownloadRunTest, ModelAboveTheTableRenamesTheUnknownModel) {
  qv::ImagePlan plan = Plan(3, {});
  plan.product = "Widget";
  Load(plan);
  program_.ObjectImage.bytes[image::kDeviceTypeOffset] = 200;
  const auto before = program_.ModelNames;
  DownloadImage(program_);
  EXPECT_TRUE(program_.CustomProduct);
  EXPECT_EQ(program_.ModelNames[0], "Widget");
  for (std::size_t m = 1; m < before.size(); ++m) EXPECT_EQ(program_.ModelNames[m], before[m]);
}

TEST_F(DownloadRunTest, InteractiveDownloadShowsTheSuccessBox) {
  const qv::ImagePlan plan = Plan(3, {2, 2});
  auto module = Attach("COM2", "C@1.1");
  gui_.infoWindowAnswers = {kModalOk};
  Job({WriteImage(plan)});
  const std::string out = Output();
  EXPECT_EQ(out.substr(0, Evt("101-User selected download from information dialog.").size()),
            Evt("101-User selected download from information dialog."));
  const std::string tail = Evt("104-Downloading to COM2.") + Evt("044-Download successful!");
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(Visible(out.substr(out.size() - tail.size())), Visible(tail));
  // The box comes while the progress window is still open.
  const auto box =
      std::find(gui_.events.begin(), gui_.events.end(), "message:Download successful!");
  ASSERT_NE(box, gui_.events.end());
  EXPECT_NE(std::find(box, gui_.events.end(), "progress-close"), gui_.events.end());
  EXPECT_EQ(gui_.events.back(), "cursor:default");
  EXPECT_FALSE(ProgressWindowLeftOpen(gui_.events));
  EXPECT_EQ(module->Slots(), (std::vector<int>{0, 1}));
  EXPECT_EQ(module->Stored(1), Packets(plan, 1));
}

TEST_F(DownloadRunTest, InformationWindowCancelled) {
  gui_.infoWindowAnswers = {kModalCancel};
  Job({WriteImage(Plan(3, {2}))});
  EXPECT_EQ(Visible(Output()), Visible(Evt("042-User cancelled information dialog.")));
  EXPECT_EQ(driver_.OpenCount("COM1"), 0);
}

// Two modules of the image's model: the user picks one, or closes the window.
TEST_F(DownloadRunTest, DuplicateModulesAskTheUser) {
  const qv::ImagePlan plan = Plan(5, {1});
  auto first = Attach("COM1", "E@1.2/40");
  auto second = Attach("COM3", "E@1.3/40");
  gui_.progressModalActions.push_back([](TProgressForm& form) {
    // Rows are marked only where the scan found the image's model.
    EXPECT_EQ(form.Cell(6, 1), "+");
    EXPECT_EQ(form.Cell(6, 3), "+");
    EXPECT_EQ(form.Cell(6, 2), "");
    form.ChooseRow(3);  // the row of COM3
    return kModalRetry;
  });
  Job({"/NoInfo", WriteImage(plan)});
  const std::string out = Output();
  const std::string expected = Evt("102-Duplicate devices found.") +
                               Evt("103-User selected device on COM3.") +
                               Evt("104-Downloading to COM3.") + Evt("044-Download successful!");
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(Visible(out.substr(out.size() - expected.size())), Visible(expected));
  EXPECT_EQ(second->Slots(), std::vector<int>{0});
  EXPECT_TRUE(first->Slots().empty());
}

TEST_F(DownloadRunTest, DuplicateModulesChoiceCancelled) {
  Attach("COM1", "E@1.2/40");
  Attach("COM3", "E@1.3/40");
  Job({"/NoInfo", WriteImage(Plan(5, {1}))});  // the modal window is closed
  const std::string out = Output();
  const std::string expected =
      Evt("102-Duplicate devices found.") + Evt("033-User cancelled device selection.");
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(Visible(out.substr(out.size() - expected.size())), Visible(expected));
  EXPECT_FALSE(ProgressWindowLeftOpen(gui_.events));
  EXPECT_EQ(gui_.events.back(), "cursor:default");
}

// Rows are marked only where the scan found the image's model; the target comes into
// view as the lowest row when it lies below.
TEST_F(DownloadRunTest, SelectionMarksRowsOfTheImageModel) {
  struct Case {
    const char* name;
    std::uint8_t model;
    std::vector<std::string> found;  // column 5 of rows 1..
    int topRow;
    int expected;
    int expectedTop;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"one of four", 3, {"0", "4", "3", "0"}, 1, 2, 1, ""},
      {"last of eight", 3, {"0", "0", "0", "0", "0", "0", "0", "3"}, 1, 7, 3, ""},
      {"above the view", 3, {"3", "0", "0", "0", "0", "0", "0", "0"}, 3, 0, 1, ""},
      {"none", 6, {"3", "0", "", "5"}, 1, kNoTarget, 1, Err("023-No Quorvatrine F found.")},
      {"model 0 never matches a silent port",
       0,
       {"0", ""},
       1,
       kNoTarget,
       1,
       Err("023-No Unknown found.")},
      {"model above the table", 200, {"0", ""}, 1, kNoTarget, 1, Err("023-No Unknown found.")},
      {"two without prompts",
       4,
       {"4", "4"},
       1,
       kNoTarget,
       1,
       Err("026-Duplicate devices found.  Select COM port of desired unit.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(gui_, gui_, driver_, clock_);
    program.WriteHandle = out_.Restart();
    program.ModeFlags = mfNoPrompts;
    program.SwitchBits = 0x04;
    program.ObjectImage.bytes[image::kDeviceTypeOffset] = c.model;
    program.PortList.clear();
    TProgressForm form(gui_, gui_, program.PortList, program.ObjectImage, clock_);
    form.NoPrompts = true;
    form.SetRowCount(static_cast<int>(c.found.size()) + 1);
    for (std::size_t r = 0; r < c.found.size(); ++r) {
      program.PortList.push_back("COM" + std::to_string(r + 1));
      form.SetCell(5, static_cast<int>(r) + 1, c.found[r]);
    }
    form.SetTopRow(c.topRow);
    const report::Reporter report(program);
    EXPECT_EQ(SelectDevice(form, program.PortList, c.model,
                           identify::ModelName(program.ModelNames, c.model), true, report),
              c.expected);
    EXPECT_EQ(form.TopRow(), c.expectedTop);
    EXPECT_EQ(Visible(Output()), Visible(c.lines));
    for (std::size_t r = 0; r < c.found.size(); ++r)
      EXPECT_EQ(form.Cell(6, static_cast<int>(r) + 1),
                c.model >= 1 && c.found[r] == std::to_string(c.model) ? "+" : "");
  }
}

// The port was free for the scan but is taken when the transfer wants it: the job
// still ends with a line that says why, and that line ends the job whatever number the
// port's name holds (a port of 101 or more would otherwise read as a code without EOT).
TEST_F(DownloadRunTest, PortTakenAfterTheScanEndsTheJob) {
  for (const std::string number : {"2", "101", "999"}) {
    SCOPED_TRACE(number);
    const std::string port = "COM" + number;
    ScriptedGui gui;
    FakeClock clock;
    ScriptedDriver driver;
    driver.clock = &clock;
    Program program(gui, gui, driver, clock);
    program.WriteHandle = out_.Restart();
    auto module = std::make_shared<FakeModule>("C@1.0");
    module->onIdentified = [&driver, port] { driver.Fail(port, 5); };
    driver.Attach(port, module);
    // The switch takes numbers up to 99 only; a longer list is the record's own.
    program.PortList = {port};
    program.ArgList = {"/NoPrompts", WriteImage(Plan(3, {1}))};
    ParseArguments(program);
    ProcessImage(program);
    const std::string out = Output();
    const std::string expected =
        Evt("104-Downloading to " + port + ".") +
        "\x01"
        "ERR:Could not open port: " +
        port + ".  Access Denied.\r\nThis port may already be in use by another device.\r\n\x04";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(Visible(out.substr(out.size() - expected.size())), Visible(expected));
    EXPECT_EQ(gui.events.back(), "cursor:default");
    EXPECT_FALSE(ProgressWindowLeftOpen(gui.events));
  }
}

struct VersionCase {
  const char* name;
  const char* plan;
  std::string company;
  std::string line;
};

TEST_F(DownloadRunTest, VersionOutsideTheCompatibilitySetIsRefusedBeforeOpening) {
  const std::vector<VersionCase> cases = {
      {"with company", "C@1.2", "Acme",
       "021-Can not download to this version of the device.  Contact Acme for updated "
       "software."},
      {"without company", "C@1.2", "", "022-Can not download to this version of the device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDriver driver;
    driver.clock = &clock_;
    Program program(gui_, gui_, driver, clock_);
    program.WriteHandle = out_.Restart();
    auto module = std::make_shared<FakeModule>(c.plan);
    driver.Attach("COM1", module);
    qv::ImagePlan plan = Plan(3, {1});
    plan.company = c.company;
    program.ObjectImage = qv::BuildImage(plan);
    program.ArgList = {"/NoPrompts", WriteImage(plan)};
    ParseArguments(program);
    ProcessImage(program);
    const std::string out = out_.Contents();
    const std::string expected = Evt("104-Downloading to COM1.") + Err(c.line);
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(Visible(out.substr(out.size() - expected.size())), Visible(expected));
    EXPECT_EQ(module->Identifications(), 1);  // the scan's probe; no transfer
    EXPECT_EQ(driver.OpenCount("COM1"), 1);
  }
}

}  // namespace
