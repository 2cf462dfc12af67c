// The identification exchange and the loopback test against fake modules on the
// scripted line.
#include "identify/probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/tserial.h"
#include "support/fake_clock.h"
#include "support/fake_module.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// What one ProbeModel call returned and what it left in its four output arguments.
struct Probe {
  bool result = false;
  std::string name, version, echo;
  std::uint8_t found = 0;
};

class ProbeTest : public testing::Test {
 protected:
  // Opens COM1 with `peer` attached, with the pool's settings, as the scan does.
  void OpenWith(std::shared_ptr<LinePeer> peer) {
    // The peer is attached before the port opens, so it is already on the line for everything that
    // follows. Tests that call this repeatedly close the port in between.
    driver_.Attach("COM1", std::move(peer));
    EXPECT_TRUE(port_.Open("COM1", "9600", "None", "8", "Off", false));
  }
  Probe Run(std::uint8_t model) {
    Probe p;
    // Stale values expose an output that ProbeModel leaves untouched: a failed probe must actively
    // set name and version to empty and found to 0.
    p.name = p.version = p.echo = "stale";
    p.found = 99;
    // Worked out on each run, so a test can change names_, custom_ or imageModel_ between OpenWith
    // and Run and have it take effect.
    const identify::ModelNameList names = identify::ProbeNames(names_, custom_, imageModel_);
    p.result = ProbeModel(port_, clock_, model, names, p.name, p.version, p.echo, p.found);
    return p;
  }
  // The bytes the host wrote after the last drain.
  std::vector<std::uint8_t> WrittenAfterDrain() {
    // Each "clear" event discards what was gathered so far, so only writes after the last one
    // remain. This also keeps bytes from an earlier case out of the result when cases share COM1.
    std::vector<std::uint8_t> out;
    for (const PortEvent& e : driver_.Line("COM1")->Events()) {
      if (e.what == "clear") out.clear();
      if (e.what == "write") out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
  }
  void SetUp() override {
    // The driver and ProbeModel share one fake clock, so event ticks reflect the waits made by the
    // code under test and can be compared exactly.
    driver_.clock = &clock_;
    port_.Attach(&driver_, nullptr);
  }

  FakeClock clock_;
  ScriptedDriver driver_;
  TSerial port_;
  // Indexed by model number; the exchange covers models 2 to 6.
  identify::ModelNameList names_{"Unknown",       "Quorvatrine A", "Quorvatrine B", "Quorvatrine C",
                                 "Quorvatrine D", "Quorvatrine E", "Quorvatrine F"};
  bool custom_ = false;
  std::uint8_t imageModel_ = 0;
};

// One table row: the peer on the line, the model asked for and the expected outcome. The echo is
// judged apart from the result, since a line may echo without a module being identified.
struct ProbeCase {
  const char* what;
  std::shared_ptr<LinePeer> peer;
  std::uint8_t model;
  bool result;
  const char* name;
  const char* version;
  const char* echo;
  std::uint8_t found;
  std::vector<std::uint8_t> written;  // after the drain
};

std::shared_ptr<FakeModule> Module(const std::string& plan) {
  return std::make_shared<FakeModule>(plan);
}

// Plans a model B module whose version byte can be withheld or whose handshake answer can be
// spoiled, which the plan text alone is not used for here.
std::shared_ptr<FakeModule> ModuleB(const std::string& plan, bool versionByte, bool wrongAnswer) {
  qvsim::ModuleConfig config = ModulePlan(plan);
  config.versionByte = versionByte;
  config.wrongHandshakeAnswer = wrongAnswer;
  return std::make_shared<FakeModule>(config);
}

TEST_F(ProbeTest, AnswersDecideModelNameAndVersion) {
  // The full model B exchange. Only its first byte goes out when the peer is silent, merely echoes
  // or answers wrongly; the other three need a correct answer first.
  const std::vector<std::uint8_t> qv7 = {0x51, 0x56, 0x37, 0x00};
  // B's version byte is read as two hex digits, so 0x2A gives v2.A, and a missing byte is expected
  // as vF.F. For C to F the answer is an offset from the probe byte: 0x5A - 0x58 = 2 gives v1.2
  // for D. For E and F a further 0x20 marks the 24 variant: 0x6C = 0x49 + 0x20 + 3 is F24 v1.3.
  // Offsets out of range are refused, such as 0x68 for C (3) and 0x57 for E (7).
  const ProbeCase cases[] = {
      {"nothing attached", std::make_shared<LinePeer>(), 2, false, "", "", "No", 0, {0x51}},
      {"echo plug, B", std::make_shared<EchoPlug>(), 2, false, "", "", "Yes", 0, {0x51}},
      {"echo plug, D", std::make_shared<EchoPlug>(), 4, false, "", "", "Yes", 0, {0x58}},
      {"B 0x10", ModuleB("B@1.0", true, false), 2, true, "Quorvatrine B", "v1.0", "Yes", 2, qv7},
      {"B 0x2A", ModuleB("B@2.A", true, false), 2, true, "Quorvatrine B", "v2.A", "Yes", 2, qv7},
      {"B without version byte", ModuleB("B@0.0", false, false), 2, true, "Quorvatrine B", "vF.F",
       "Yes", 2, qv7},
      {"B wrong answer", ModuleB("B@1.0", true, true), 2, false, "", "", "Yes", 0, {0x51}},
      {"C 0x66", Module("C@1.1"), 3, true, "Quorvatrine C", "v1.1", "Yes", 3, {0x65}},
      {"C 0x68", Module("C@1.3"), 3, false, "", "", "Yes", 0, {0x65}},
      {"D 0x5A", Module("D@1.2"), 4, true, "Quorvatrine D", "v1.2", "Yes", 4, {0x58}},
      {"D asked for C", Module("D@1.0"), 3, false, "", "", "Yes", 0, {0x65}},
      {"E 0x52", Module("E@1.2/40"), 5, true, "Quorvatrine E40", "v1.2", "Yes", 5, {0x50}},
      {"E 0x72", Module("E@1.2/24"), 5, true, "Quorvatrine E24", "v1.2", "Yes", 5, {0x50}},
      {"E 0x57", Module("E@1.7/40"), 5, false, "", "", "Yes", 0, {0x50}},
      {"F 0x6C", Module("F@1.3/24"), 6, true, "Quorvatrine F24", "v1.3", "Yes", 6, {0x49}},
      {"F 0x49", Module("F@1.0/40"), 6, true, "Quorvatrine F40", "v1.0", "Yes", 6, {0x49}},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(c.peer);
    const Probe p = Run(c.model);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.version, c.version);
    EXPECT_EQ(p.echo, c.echo);
    EXPECT_EQ(p.found, c.found);
    EXPECT_EQ(WrittenAfterDrain(), c.written);
    port_.Close();
  }
}

// With custom_ set, only the image's model keeps a name; the others become empty, though the 40 or
// 24 suffix is still appended. Hence F gives "40", E gives "Widget24" and B, which has no suffix,
// gives "". An empty name therefore does not mean failure: result and found still report the
// module.
TEST_F(ProbeTest, ProductOfItsOwnNamesOnlyTheImagesModel) {
  custom_ = true;
  imageModel_ = 5;
  names_[5] = "Widget";

  OpenWith(Module("F@1.0/40"));
  Probe p = Run(6);
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.name, "40");  // the suffix stays
  EXPECT_EQ(p.version, "v1.0");
  EXPECT_EQ(p.found, 6);
  port_.Close();

  OpenWith(Module("E@1.3/24"));
  p = Run(5);
  EXPECT_EQ(p.name, "Widget24");
  EXPECT_EQ(p.version, "v1.3");
  port_.Close();

  OpenWith(ModuleB("B@1.0", true, false));
  p = Run(2);
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.found, 2);
  port_.Close();
}

// Models outside 2 to 6 must cause no port event at all, not even the reset pulse. The echo is
// still "Yes", so that value alone does not prove that anything answered.
TEST_F(ProbeTest, ModelWithoutExchangeLeavesTheLineAlone) {
  OpenWith(Module("C@1.0"));
  const std::size_t before = driver_.Line("COM1")->Events().size();
  for (std::uint8_t model : {0, 1, 7, 255}) {
    const Probe p = Run(model);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.version, "");
    EXPECT_EQ(p.echo, "Yes");
    EXPECT_EQ(p.found, 0);
  }
  EXPECT_EQ(driver_.Line("COM1")->Events().size(), before);
  port_.Close();
}

TEST_F(ProbeTest, NoiseBeforeTheProbeIsDrained) {
  auto module = Module("C@1.2");
  // The noise imitates a C module: 0x65 matches the echo of the probe byte and 0x66 would read as
  // v1.1. Getting v1.2 shows that these bytes were dropped before the exchange.
  module->noiseOnReset = {0x65, 0x66, 0x00};
  OpenWith(module);
  const Probe p = Run(3);
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.version, "v1.2");
  port_.Close();
}

// DTR high and break on, 2 ms, DTR low, 50 ms, break off, 2 ms, then the drain.
TEST_F(ProbeTest, ResetPulseOrderAndLengths) {
  OpenWith(std::make_shared<LinePeer>());
  // Opening the port logs events too; counting them first lets the checks below index from the
  // start of the pulse.
  const std::size_t start = driver_.Line("COM1")->Events().size();
  Run(3);
  const std::vector<PortEvent> all = driver_.Line("COM1")->Events();
  std::vector<PortEvent> ev(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  ASSERT_GE(ev.size(), 6u);
  EXPECT_EQ(ev[0].what, "escape");
  EXPECT_EQ(ev[0].value, serial::kSetDtr);
  EXPECT_EQ(ev[1].what, "escape");
  EXPECT_EQ(ev[1].value, serial::kSetBreak);
  EXPECT_EQ(ev[2].what, "escape");
  EXPECT_EQ(ev[2].value, serial::kClrDtr);
  EXPECT_EQ(ev[2].tick - ev[1].tick, 2u);
  EXPECT_EQ(ev[3].what, "escape");
  EXPECT_EQ(ev[3].value, serial::kClrBreak);
  EXPECT_EQ(ev[3].tick - ev[2].tick, 50u);
  // The drain: immediate-return timeouts, then the queue is asked.
  EXPECT_EQ(ev[4].what, "timeouts");
  EXPECT_EQ(ev[4].timeouts.ReadIntervalTimeout, serial::kMaxDword);
  EXPECT_EQ(ev[4].tick - ev[3].tick, 2u);
  EXPECT_EQ(ev[5].what, "clear");
  // Then the probe byte, and its echo read with 40 ms.
  std::size_t i = 6;
  while (i < ev.size() && ev[i].what != "write") ++i;
  // Guards the indexing below, as the search stops at the end when no write was logged. The next
  // search goes on from this write, so it finds the timeouts set for reading the echo, not those
  // of the drain.
  ASSERT_LT(i, ev.size());
  EXPECT_EQ(ev[i].data, std::vector<std::uint8_t>{0x65});
  while (i < ev.size() && ev[i].what != "timeouts") ++i;
  ASSERT_LT(i, ev.size());
  EXPECT_EQ(ev[i].timeouts.ReadTotalTimeoutConstant, 40u);
  port_.Close();
}

// A board with its DSR wiring and the answer expected from LoopbackTest.
struct LoopbackCase {
  const char* board;
  const char* plan;
  bool dsrHeldOn;
  const char* loopback;
};

// DSR must be off while RTS is low and on while it is high. The board with DSR held on fails the
// first half, the one with DSR off fails the second, so neither reading is enough alone.
TEST_F(ProbeTest, LoopbackIsYesExactlyWhenDsrFollowsRts) {
  const LoopbackCase cases[] = {
      {"DSR tied to RTS", "C@1.0", false, "Yes"},
      {"DSR held on", "C@1.0,nolink", true, "No"},
      {"DSR off", "C@1.0,nolink", false, "No"},
  };
  for (const LoopbackCase& c : cases) {
    SCOPED_TRACE(c.board);
    auto module = std::make_shared<FakeModule>(c.plan);
    module->dsrHeldOn = c.dsrHeldOn;
    OpenWith(module);
    const std::size_t start = driver_.Line("COM1")->Events().size();
    EXPECT_EQ(LoopbackTest(port_, clock_), c.loopback);
    std::vector<std::uint32_t> escapes;
    for (std::size_t i = start; i < driver_.Line("COM1")->Events().size(); ++i) {
      const PortEvent e = driver_.Line("COM1")->Events()[i];
      if (e.what == "escape") escapes.push_back(e.value);
    }
    // RTS goes low first and ends low.
    ASSERT_FALSE(escapes.empty());
    // Starting low is what tells a DSR that is held on from one that follows RTS.
    EXPECT_EQ(escapes.front(), serial::kClrRts);
    EXPECT_EQ(escapes.back(), serial::kClrRts);
    port_.Close();
  }
}

TEST_F(ProbeTest, LoopbackWaitsForDsrAfterRaisingRts) {
  OpenWith(std::make_shared<SilentBoard>());
  const std::size_t start = driver_.Line("COM1")->Events().size();
  EXPECT_EQ(LoopbackTest(port_, clock_), "Yes");
  std::vector<PortEvent> ev = driver_.Line("COM1")->Events();
  // Drops the events logged while opening, leaving just those of the loopback test.
  ev.erase(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(start));
  // RTS low, 2 ms, DSR read; RTS high, 2 ms, DSR read; RTS low.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].value, serial::kClrRts);
  EXPECT_EQ(ev[1].what, "modem");
  EXPECT_EQ(ev[1].tick - ev[0].tick, 2u);
  EXPECT_EQ(ev[2].value, serial::kSetRts);
  EXPECT_EQ(ev[3].what, "modem");
  // DSR is read 2 ms after each RTS change, not at once, which gives the line time to follow. The
  // exact count of five events also rules out extra reads or switching.
  EXPECT_EQ(ev[3].tick - ev[2].tick, 2u);
  EXPECT_EQ(ev[4].value, serial::kClrRts);
  port_.Close();
}

}  // namespace
