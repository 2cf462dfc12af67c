#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "qvsim/bench_config.h"
#include "qvsim/line.h"
#include "qvsim/module.h"
#include "qvsim/rfc2217_session.h"

using namespace qvsim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The first byte differs from the rest so that a packet taken from the wrong offset can't compare
// equal.
Bytes Packet(std::uint8_t first, std::uint8_t fill) {
  Bytes p(kPacketSize, fill);
  p[0] = first;
  return p;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// kZ starts with 0x00, the same value as the byte that ends a slot. It shows that the module tells
// the two apart by what follows.
const Bytes kP1 = Packet(0x11, 0x01), kP2 = Packet(0x22, 0x02), kZ = Packet(0x00, 0x0A);

// For model B `version` is the whole byte sent at the end of the handshake; for C to F it is the
// minor number added into the answer to the probe.
ModuleConfig Model(char model, std::uint8_t version, bool suffix24 = false,
                   std::vector<Fault> faults = {}) {
  ModuleConfig c;
  c.model = model;
  c.version = version;
  c.suffix24 = suffix24;
  // A fault is given as kind, slot, packet and status, with packets counted from 0. {kStatus, 5,
  // 1, 0x02} makes the second packet of slot 5 answer 0x02; that packet is not stored, and slot 4
  // later works as usual.
  c.faults = std::move(faults);
  return c;
}

// One step of an exchange: an optional reset pulse, a pause, then bytes 1 ms apart.
struct Step {
  Bytes send;
  Bytes expect;
  // Time from the previous byte to the first one of this step. The default of 1 makes consecutive
  // steps one unbroken stream.
  double pauseMs = 1;
  bool reset = false;
};

struct ExchangeCase {
  const char* name;
  ModuleConfig config;
  ExchangeStart start;
  std::vector<Step> steps;
  // A slot that was opened but stored nothing appears with an empty value, which differs from a
  // slot that is absent.
  std::map<int, Bytes> records;  // slot -> packets stored, at the end
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExchangeCase. A failure then names the case instead of dumping its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class ModuleExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(ModuleExchange, AnswersAndRecords) {
  const ExchangeCase& c = GetParam();
  std::map<int, Bytes> records;
  // Records are assigned, not appended: when a slot is recorded twice, the later content replaces
  // the earlier.
  Module module(c.config, c.start,
                [&](int slot, const Bytes& packets) { records[slot] = packets; });
  double t = 0;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    if (step.reset) {
      // The order makes the pulse: DTR goes up, the break starts, DTR drops while the break holds,
      // and the end of the break completes the reset, which is when SetBreak returns true.
      module.SetDtr(true);
      module.SetBreak(true);
      module.SetDtr(false);
      EXPECT_TRUE(module.SetBreak(false)) << "step " << i;
      // Moves the clock on by more than kGap, so the next byte also comes after a long pause.
      t += 54;
    }
    // The loop below adds 1 ms before each byte, so 1 is taken off here: a pause of 45 puts the
    // first byte exactly 45 ms after the previous one.
    t += step.pauseMs - 1;
    Bytes got;
    for (std::uint8_t b : step.send) {
      t += 1;
      // One byte in may give none, one or several out, so the step compares the joined output. A
      // packet's 0x00 first byte, for instance, can be held back until the second arrives.
      const Bytes out = module.Receive(b, t);
      got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(got, step.expect) << "step " << i;
  }
  // Closing records a slot that is still open. The StatusFault case depends on this: its slot 4
  // gets two packets and no end byte.
  module.HostClosed();
  EXPECT_EQ(records, c.records);
}

// With kPause a long enough silence followed by an identification byte starts a new exchange. With
// kReset a pause does nothing, and the module answers only after the reset pulse; without it a
// probe gets just its echo.
constexpr auto kPty = ExchangeStart::kPause;
constexpr auto kNet = ExchangeStart::kReset;
constexpr double kGap = 45;  // longer than the pause that ends an exchange

Step Probe(std::uint8_t probe, std::uint8_t answer) { return {{probe}, {probe, answer}, kGap}; }
Step SlotByte(std::uint8_t s) { return {{s}, {s}}; }
Step Send(const Bytes& packet, std::uint8_t status) { return {packet, Cat({packet, {status}})}; }
// The end byte is echoed as every byte is, though its meaning comes only later.
Step End() { return {{0x00}, {0x00}}; }
// The end byte to a module that has gone silent.
Step SilentEnd() { return {{0x00}, {}}; }
std::vector<Step> Handshake(std::uint8_t version) {
  return {{{0x51}, {0x51, 0xAF}, kGap},
          {{0x56}, {0x56, 0xAA}},
          {{0x37}, {0x37, 0xC9}},
          {{0x00}, {0x00, version}}};
}
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleExchange,
    testing::Values(
        ExchangeCase{"ModelCMinor1", Model('C', 1), kPty, {Probe(0x65, 0x66)}, {}},
        ExchangeCase{"ModelDMinor2", Model('D', 2), kPty, {Probe(0x58, 0x5A)}, {}},
        ExchangeCase{"ModelE40", Model('E', 2), kPty, {Probe(0x50, 0x52)}, {}},
        ExchangeCase{"ModelE24", Model('E', 2, true), kPty, {Probe(0x50, 0x72)}, {}},
        ExchangeCase{"ModelF24", Model('F', 3, true), kPty, {Probe(0x49, 0x6C)}, {}},
        ExchangeCase{"ModelF40", Model('F', 0), kPty, {Probe(0x49, 0x49)}, {}},
        ExchangeCase{"ModelBHandshake", Model('B', 0x10), kPty, Handshake(0x10), {}},
        ExchangeCase{"ModelBWithoutVersionByte",
                     [] {
                       ModuleConfig c = Model('B', 0x10);
                       c.versionByte = false;
                       return c;
                     }(),
                     kPty,
                     {{{0x51}, {0x51, 0xAF}, kGap},
                      {{0x56}, {0x56, 0xAA}},
                      {{0x37}, {0x37, 0xC9}},
                      {{0x00}, {0x00}}},
                     {}},
        ExchangeCase{"ModelBWrongFirstAnswer",
                     [] {
                       ModuleConfig c = Model('B', 0x10);
                       c.wrongHandshakeAnswer = true;
                       return c;
                     }(),
                     kPty,
                     {{{0x51}, {0x51, 0x00}, kGap}},
                     {}},
        ExchangeCase{"ModelBWrongByteRestarts",
                     Model('B', 0x12),
                     kPty,
                     {{{0x51}, {0x51, 0xAF}, kGap},
                      {{0x58}, {0x58}},
                      {{0x56}, {0x56}},
                      {{0x51}, {0x51, 0xAF}},
                      {{0x56}, {0x56, 0xAA}},
                      {{0x51}, {0x51, 0xAF}}},
                     {}},
        ExchangeCase{"ForeignProbesGetTheirEchoOnly",
                     Model('E', 1),
                     kPty,
                     {{{0x51}, {0x51}, kGap},
                      {{0x65}, {0x65}, kGap},
                      {{0x58}, {0x58}, kGap},
                      Probe(0x50, 0x51)},
                     {}},
        ExchangeCase{"ModelBIgnoresProbeBytes",
                     Model('B', 0x10),
                     kPty,
                     {{{0x65, 0x58, 0x50, 0x49}, {0x65, 0x58, 0x50, 0x49}, kGap}},
                     {}},
        ExchangeCase{"SlotOfTwoPackets",
                     Model('C', 0),
                     kPty,
                     {Probe(0x65, 0x65), SlotByte(3), Send(kP1, 0), Send(kP2, 0), End()},
                     {{3, Cat({kP1, kP2})}}},
        ExchangeCase{"SlotWithoutPackets",
                     Model('D', 0),
                     kPty,
                     {Probe(0x58, 0x58), SlotByte(0), End()},
                     {{0, {}}}},
        ExchangeCase{"SlotByteOutOfRangeIsIgnored",
                     Model('C', 0),
                     kPty,
                     {Probe(0x65, 0x65), {{0x09}, {0x09}}, SlotByte(7), Send(kP1, 0), End()},
                     {{7, kP1}}},
        ExchangeCase{
            "PacketStartingWithZeroIsNoEndByte",
            Model('C', 0),
            kPty,
            {Probe(0x65, 0x65), SlotByte(1), Send(kZ, 0), Send(kZ, 0), End(), Probe(0x65, 0x65)},
            {{1, Cat({kZ, kZ})}}},
        // A host that stalls inside an exchange has not reset the module.
        ExchangeCase{"PauseBeforeOtherBytesKeepsTheExchange",
                     Model('C', 0),
                     kPty,
                     {Probe(0x65, 0x65),
                      {{0x02}, {0x02}, kGap},
                      {kP1, Cat({kP1, {0x00}}), kGap},
                      {kP2, Cat({kP2, {0x00}}), kGap},
                      End()},
                     {{2, Cat({kP1, kP2})}}},
        ExchangeCase{"PauseBeforeAnIdentificationEndsTheExchange",
                     Model('C', 0),
                     kPty,
                     {Probe(0x65, 0x65),
                      SlotByte(5),
                      Send(kP1, 0),
                      Probe(0x65, 0x65),
                      {{0x03}, {0x03}},
                      End()},
                     {{5, kP1}, {3, {}}}},
        ExchangeCase{"PauseInsideAPacketDropsIt",
                     Model('C', 0),
                     kPty,
                     {Probe(0x65, 0x65),
                      SlotByte(2),
                      {Bytes(kP1.begin(), kP1.begin() + 5), Bytes(kP1.begin(), kP1.begin() + 5)},
                      Probe(0x65, 0x65)},
                     {{2, {}}}},
        ExchangeCase{"NetworkPortAnswersOnlyAfterReset",
                     Model('C', 1),
                     kNet,
                     {{{0x65}, {0x65}, kGap},
                      {{0x65}, {0x65, 0x66}, 2, true},
                      SlotByte(4),
                      Send(kZ, 0),
                      End(),
                      {{0x65}, {0x65}, kGap},
                      {{0x65}, {0x65, 0x66}, 2, true}},
                     {{4, kZ}}},
        ExchangeCase{"NetworkResetEndsTheSlot",
                     Model('C', 1),
                     kNet,
                     {{{0x65}, {0x65, 0x66}, 2, true},
                      SlotByte(0),
                      Send(kP1, 0),
                      End(),
                      {{0x65}, {0x65, 0x66}, 1, true},
                      SlotByte(1),
                      End()},
                     {{0, kP1}, {1, {}}}},
        ExchangeCase{"ModelBSlotsCountWithinADownload",
                     Model('B', 0x10),
                     kPty,
                     Join({Handshake(0x10),
                           Handshake(0x10),
                           {Send(kP1, 0), End()},
                           Handshake(0x10),
                           {Send(kP2, 0), End()},
                           Handshake(0x10),
                           Handshake(0x10),
                           {End()}}),
                     {{0, {}}, {1, kP2}}},
        ExchangeCase{"StatusFault",
                     Model('C', 0, false, {{FaultKind::kStatus, 5, 1, 0x02}}),
                     kPty,
                     {Probe(0x65, 0x65), SlotByte(5), Send(kP1, 0), Send(kP2, 0x02), End(),
                      Probe(0x65, 0x65), SlotByte(4), Send(kP1, 0), Send(kP2, 0)},
                     {{5, kP1}, {4, Cat({kP1, kP2})}}},
        // An intermittent contact: the slot's first download fails, the next gets through.
        ExchangeCase{"StatusFaultOnTheFirstStartOnly",
                     Model('C', 0, false, {{FaultKind::kStatus, 5, 1, 0x02, 1}}),
                     kPty,
                     {Probe(0x65, 0x65), SlotByte(5), Send(kP1, 0), Send(kP2, 0x02), End(),
                      Probe(0x65, 0x65), SlotByte(5), Send(kP1, 0), Send(kP2, 0), End()},
                     {{5, Cat({kP1, kP2})}}},
        ExchangeCase{"NoStatusFault",
                     Model('C', 0, false, {{FaultKind::kNoStatus, 0, 0, 0}}),
                     kPty,
                     {Probe(0x65, 0x65), SlotByte(0), {kP1, kP1}, {{0x00}, {0x00}, kGap}},
                     {{0, {}}}},
        ExchangeCase{"NoEchoFault",
                     Model('C', 0, false, {{FaultKind::kNoEcho, 0, 0, 0}}),
                     kPty,
                     // The packet's first byte, 0x00, is echoed before the module knows
                     // it begins a packet; then only the status comes.
                     {Probe(0x65, 0x65), SlotByte(0), {kZ, {0x00, 0x00}}, Send(kP1, 0), End()},
                     {{0, Cat({kZ, kP1})}}},
        ExchangeCase{"VanishFault",
                     Model('C', 0, false, {{FaultKind::kVanish, 0, 1, 0}}),
                     kPty,
                     {Probe(0x65, 0x65),
                      SlotByte(0),
                      Send(kP1, 0),
                      {kZ, {}},
                      SilentEnd(),
                      {{0x65}, {}, kGap}},
                     {{0, kP1}}},
        ExchangeCase{"FaultOfAnotherSlotDoesNotApply",
                     Model('C', 0, false, {{FaultKind::kVanish, 1, 0, 0}}),
                     kPty,
                     {Probe(0x65, 0x65), SlotByte(0), Send(kP1, 0), End()},
                     {{0, kP1}}}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

TEST(ModuleLine, NothingAttachedAndEchoPlug) {
  ModuleConfig none, plug;
  none.attachment = Attachment::kNone;
  plug.attachment = Attachment::kEcho;
  // No recorder is passed, which is fine here as neither attachment stores packets.
  Module a(none, kPty, nullptr), b(plug, kPty, nullptr);
  // 0x65 and 0x51 are bytes that real modules answer. The plug returns them once and adds nothing,
  // and an empty port doesn't even echo.
  for (std::uint8_t byte : {0x65, 0x51, 0x00, 0xFF}) {
    EXPECT_TRUE(a.Receive(byte, 1).empty());
    EXPECT_EQ(b.Receive(byte, 1), Bytes{byte});
  }
}

TEST(ModuleLine, DsrFollowsRtsOnlyOnABoardWithTheLink) {
  // A linked board is the default of ModuleConfig, so `linked` needs no setting of its own. The
  // echo plug returns data but carries no signal from RTS to DSR.
  ModuleConfig linked = Model('C', 0), unlinked = Model('C', 0), plug;
  unlinked.link = false;
  plug.attachment = Attachment::kEcho;
  Module a(linked, kNet, nullptr), b(unlinked, kNet, nullptr), c(plug, kNet, nullptr);
  for (Module* m : {&a, &b, &c}) {
    EXPECT_FALSE(m->Dsr());
    m->SetRts(true);
  }
  EXPECT_TRUE(a.Dsr());
  EXPECT_FALSE(b.Dsr());
  EXPECT_FALSE(c.Dsr());
  // DSR must follow RTS down as well as up, not stay set after the first rise.
  a.SetRts(false);
  EXPECT_FALSE(a.Dsr());
}

TEST(ModuleLine, OnlyTheFullPulseResets) {
  Module m(Model('C', 0), kNet, nullptr);
  m.SetBreak(true);
  EXPECT_FALSE(m.SetBreak(false));  // a break alone
  m.SetDtr(true);
  m.SetDtr(false);
  m.SetBreak(true);
  EXPECT_FALSE(m.SetBreak(false));  // DTR dropped before the break
  // An echo without an answer proves that neither attempt above counted as a reset: a module in
  // kReset mode would have answered the probe.
  EXPECT_EQ(m.Receive(0x65, 100), Bytes{0x65});
  m.SetDtr(true);
  m.SetBreak(true);
  EXPECT_TRUE(m.Receive(0x65, 101).empty());  // the line is held in break
  m.SetDtr(false);
  EXPECT_TRUE(m.SetBreak(false));
  // The reset is now complete and the module answers. Minor version 0 makes the answer equal to
  // the probe, so 0x65 appears twice: echo, then answer.
  EXPECT_EQ(m.Receive(0x65, 160), (Bytes{0x65, 0x65}));
}

// The line's timing: each byte takes its ten bit times each way, and the module's
// answers queue behind its echo.
TEST(LineTiming, EchoAfterArrivalAnswersPaced) {
  Module m(Model('C', 1), kPty, nullptr);
  Line line(m, kByteMs);
  line.FromHost(0x65, 0);
  EXPECT_TRUE(line.Advance(1.9 * kByteMs).bytes.empty());
  EXPECT_EQ(line.Advance(2 * kByteMs).bytes, Bytes{0x65});
  EXPECT_DOUBLE_EQ(line.NextDue(), 3 * kByteMs);
  EXPECT_EQ(line.Advance(3 * kByteMs).bytes, Bytes{0x66});
  EXPECT_TRUE(std::isinf(line.NextDue()));

  // A packet written at once arrives byte by byte. Its first byte, 0x00, might have been
  // the end byte, and is echoed at once all the same; the echo and the status trail the
  // arrivals.
  line.FromHost(0x02, 5);
  EXPECT_EQ(line.Advance(10).bytes, Bytes{0x02});
  for (std::uint8_t b : kZ) line.FromHost(b, 10);
  EXPECT_EQ(line.Advance(10 + 2.5 * kByteMs).bytes, Bytes{0x00});
  EXPECT_EQ(line.Advance(10 + 18.5 * kByteMs).bytes.size(), 16u);
  EXPECT_EQ(line.Advance(10 + 20.5 * kByteMs).bytes, (Bytes{kZ.back(), 0x00}));
  EXPECT_TRUE(std::isinf(line.NextDue()));
}

TEST(LineTiming, SignalsActInOrderWithTheBytesBeforeThem) {
  Module m(Model('C', 1), kNet, nullptr);
  Line line(m, kByteMs);
  line.FromHost(0x65, 0);
  // The 11 is the caller's tag, handed back in appliedTags once the signal has acted. The signal
  // is given at 0 but queues behind the byte sent before it.
  line.SetSignal(Signal::kRts, true, 11, 0);
  // At 0.5 ms the byte is still on its way, so RTS must not have reached the module.
  EXPECT_TRUE(line.Advance(0.5).appliedTags.empty());
  EXPECT_FALSE(m.Rts());
  const Line::Output out = line.Advance(kByteMs);
  EXPECT_EQ(out.appliedTags, std::vector<int>{11});
  EXPECT_TRUE(m.Dsr());
}

TEST(LineTiming, WithoutTimingEverythingIsDueAtOnce) {
  Module m(Model('D', 1), kPty, nullptr);
  // A byte time of 0 switches pacing off: echo and answer are both due at 5, the moment the byte
  // was sent, and keep their order.
  Line line(m, 0);
  line.FromHost(0x58, 5);
  EXPECT_EQ(line.Advance(5).bytes, (Bytes{0x58, 0x59}));
}

struct ParseCase {
  std::vector<std::string> args;
  bool ok;
  // Compared as a substring, so a message may be reworded as long as this piece stays in it.
  std::string errorPart;  // for faults: a piece of the message
};

class QvsimCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(QvsimCommandLine, AcceptsOrExplains) {
  std::string error;
  const auto config = ParseCommandLine(GetParam().args, error);
  // The message is printed with the failure, so a wrongly refused command line explains itself.
  EXPECT_EQ(config.has_value(), GetParam().ok) << error;
  if (!GetParam().ok) {
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QvsimCommandLine,
    testing::Values(
        ParseCase{{"--ports", "p", "COM1=B@1.0", "COM2=none", "COM3=echo,rfc2217"}, true, ""},
        ParseCase{{"--ports", "p", "--no-timing", "COM12=E@1.3/24,nolink,pty"}, true, ""},
        ParseCase{{"--ports", "p", "COM1=C@1.1,status=0.3=0x02,nostatus=1.0,noecho=2.5,vanish=3.1"},
                  true,
                  ""},
        ParseCase{{"--ports", "p", "COM1=C@1.1,nostatus=0.1*2,status=1.1=2*1"}, true, ""},
        ParseCase{{"--ports", "p", "COM1=C@1.1,nostatus=0.1*0"}, false, "*N"},
        ParseCase{{"--ports", "p", "COM1=C@1.1,status=0.1=2*x"}, false, "*N"},
        ParseCase{{"COM1=C@1.1"}, false, "--ports"}, ParseCase{{"--ports", "p"}, false, "no port"},
        ParseCase{{"--ports", "p", "COM1=C@1.1", "COM1=echo"}, false, "twice"},
        ParseCase{{"--ports", "p", "LPT1=C@1.1"}, false, "port name"},
        ParseCase{{"--ports", "p", "COM1=A@1.0"}, false, "unknown device"},
        ParseCase{{"--ports", "p", "COM1=E@1.2"}, false, "/24 or /40"},
        ParseCase{{"--ports", "p", "COM1=F@1.2/33"}, false, "/24 or /40"},
        ParseCase{{"--ports", "p", "COM1=C@2.1"}, false, "1.N"},
        ParseCase{{"--ports", "p", "COM1=B@1.G"}, false, "hex digit"},
        ParseCase{{"--ports", "p", "COM1=C@1.1,status=0.3"}, false, "status=S.K=V"},
        ParseCase{{"--ports", "p", "COM1=C@1.1,status=0.3=256"}, false, "status=S.K=V"},
        ParseCase{{"--ports", "p", "COM1=C@1.1,loud"}, false, "unknown option"},
        ParseCase{{"--ports", "p", "COM1=echo,vanish=0.0"}, false, "needs a module"},
        ParseCase{{"--ports", "p", "--fast", "COM1=echo"}, false, "unknown switch"},
        ParseCase{{"--ports", "p", "--threads", "8", "COM1=echo"}, true, ""},
        ParseCase{{"--ports", "p", "--threads", "0", "COM1=echo"}, false, "--threads"},
        ParseCase{{"--ports", "p", "--threads", "65", "COM1=echo"}, false, "--threads"},
        ParseCase{{"--ports", "p", "COM1=echo", "--threads"}, false, "--threads"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2:4001", "COM1=echo,rfc2217"}, true, ""},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2", "COM1=echo,rfc2217"}, true, ""},
        ParseCase{{"--ports", "p", "COM1=echo", "--listen"}, false, "needs an address"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1", "COM1=echo"}, false, "IPv4"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.256", "COM1=echo"}, false, "IPv4"},
        ParseCase{{"--ports", "p", "--listen", "host:4001", "COM1=echo"}, false, "IPv4"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2:0", "COM1=echo"}, false, "1 to 65535"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2:65536", "COM1=echo"}, false, "TCP port"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2:", "COM1=echo"}, false, "TCP port"},
        ParseCase{{"--ports", "p", "--listen", "10.77.1.2:65535", "COM1=echo,rfc2217",
                   "COM2=echo,rfc2217"},
                  false,
                  "past TCP port 65535"}));

// With a first port, the RFC 2217 ports take consecutive ports in the order given; a pty
// takes none.
TEST(QvsimCommandLine, ListenGivesTheRfc2217PortsConsecutiveTcpPorts) {
  std::string error;
  const auto config = ParseCommandLine({"--ports", "p", "--listen", "10.77.1.2:4001",
                                        "COM3=C@1.1,rfc2217", "COM1=C@1.1", "COM2=C@1.1,rfc2217"},
                                       error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->listenAddress, "10.77.1.2");
  EXPECT_EQ(config->ports[0].tcpPort, 4001);
  EXPECT_EQ(config->ports[1].tcpPort, 0);
  EXPECT_EQ(config->ports[2].tcpPort, 4002);
  const auto plain = ParseCommandLine({"--ports", "p", "COM1=C@1.1,rfc2217"}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->listenAddress, "127.0.0.1");
  EXPECT_EQ(plain->ports[0].tcpPort, 0);
}

TEST(QvsimCommandLine, ReadsDevicesAndFaults) {
  std::string error;
  const auto config = ParseCommandLine({"--ports", "p", "--record", "r", "COM1=B@2.A",
                                        "COM2=F@1.3/24,rfc2217,"
                                        "nolink,status=1.2=7"},
                                       error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->recordDir, "r");
  EXPECT_TRUE(config->timing);
  EXPECT_EQ(config->threads, 4);
  EXPECT_EQ(config->ports[0].module.version, 0x2A);
  const PortPlan& f = config->ports[1];
  EXPECT_EQ(f.transport, Transport::kRfc2217);
  EXPECT_EQ(f.module.model, 'F');
  EXPECT_EQ(f.module.version, 3);
  EXPECT_TRUE(f.module.suffix24);
  EXPECT_FALSE(f.module.link);
  ASSERT_EQ(f.module.faults.size(), 1u);
  EXPECT_EQ(f.module.faults[0].slot, 1);
  EXPECT_EQ(f.module.faults[0].packet, 2);
  EXPECT_EQ(f.module.faults[0].status, 7);
}

// Stands in for the serial side and keeps what the session passes on, so a test can tell data
// bytes from control requests. `dsr` is what the session reads for the modem state it reports.
class SessionLine : public ComPortSession::Handler {
 public:
  void Data(std::uint8_t byte) override { data.push_back(byte); }
  void Control(std::uint8_t value) override { controls.push_back(value); }
  void Purge(std::uint8_t) override {}
  bool Dsr() const override { return dsr; }
  Bytes data, controls;
  bool dsr = false;
};

// Takes ints so that values over 127 can be written plainly in braces, and builds the string by
// push_back so that zero bytes stay in it.
std::string Wire(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ComPortSession, NegotiatesEscapesAndHonoursTheMask) {
  SessionLine line;
  ComPortSession session(line);
  std::string reply;
  // In telnet terms: WILL COM-PORT (44), DO ECHO (1), the data 0x41, a doubled 255 that stands for
  // one 0xFF, 0x42, then two subnegotiations: set control 11, which raises RTS, and set the rate
  // to 0x2580 = 9600.
  const std::string in = Wire({255, 251, 44,  255, 253, 1,  0x41, 255, 255, 0x42, 255,  250, 44, 5,
                               11,  255, 240, 255, 250, 44, 1,    0,   0,   0x25, 0x80, 255, 240});
  session.FromClient(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), reply);
  // DO COM-PORT with the first modem state, WONT ECHO, the baud rate answer (9600).
  EXPECT_EQ(reply, Wire({255, 253, 44,  255, 250, 44, 107, 0,    255,  240, 255, 252,
                         1,   255, 250, 44,  101, 0,  0,   0x25, 0x80, 255, 240}));
  EXPECT_EQ(line.data, (Bytes{0x41, 0xFF, 0x42}));
  // The control request reaches the handler but is missing from the reply above; its answer is
  // made separately by AppendControlAnswer, once the signal has acted.
  EXPECT_EQ(line.controls, Bytes{11});

  std::string out;
  // Gives modem state 0x22: 0x20 says DSR is on, 0x02 that it has changed.
  session.AppendDsrChange(true, out);
  session.AppendControlAnswer(11, false, false, true, out);
  // A data byte of 0xFF must be doubled, or the client would take it for the start of a command.
  ComPortSession::AppendData(0xFF, out);
  EXPECT_EQ(out,
            Wire({255, 250, 44, 107, 0x22, 255, 240, 255, 250, 44, 105, 11, 255, 240, 255, 255}));

  // With DSR masked out, its changes go unreported.
  const std::string mask = Wire({255, 250, 44, 11, 0x10, 255, 240});
  reply.clear();
  session.FromClient(reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size(), reply);
  out.clear();
  session.AppendDsrChange(false, out);
  EXPECT_EQ(out, "");
}

TEST(ComPortSession, DataAtAnotherRateIsNoise) {
  SessionLine line;
  ComPortSession session(line);
  std::string reply;
  // The rate is 0x4B00 = 19200, and the 0x65 after it is dropped, as a module running at another
  // speed could not read it.
  const std::string in = Wire({255, 250, 44, 1, 0, 0, 0x4B, 0x00, 255, 240, 0x65});
  session.FromClient(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), reply);
  EXPECT_TRUE(line.data.empty());
}

}  // namespace
