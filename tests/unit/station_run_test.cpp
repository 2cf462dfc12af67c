// The station's workers on scripted ports and a clock of the test's own: once, watch mode
// with modules that come, stay, go and have their ports held by another program, and the
// first Ctrl+C that lets a download under way finish.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "station/station.h"
#include "support/fake_clock.h"
#include "support/fake_module.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// The station's account, as its program would take it.
class Recorder : public station::Events {
 public:
  void Changed() override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = onChanged;
    }
    if (hook) hook();
  }
  void ModuleEnded(const std::string& port, const station::Outcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_[port].push_back(outcome);
  }
  void PortMessage(const std::string&, const std::string&) override {}
  std::vector<station::Outcome> Ended(const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_[port];
  }
  std::function<void()> onChanged;

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<station::Outcome>> ended_;
};

// A port whose k-th open finds what the k-th letter of its script says: 'M' the module
// plugged in, '-' nothing answering, 'X' the port held by another program (the open
// fails as in use), '!' no such port, 'R' a port server that refuses the connection (its
// server is not running), 'T' one that takes the connection but never answers on it (it
// holds the port for another client). Once every script has been played, the station is
// asked to stop (the test's Ctrl+C) and the ports read as empty.
class ScriptedFixture : public comm::CommDriver {
 public:
  ScriptedFixture(Clock& clock, std::map<std::string, std::string> scripts)
      : clock_(clock), scripts_(std::move(scripts)) {}
  std::function<void()> onPlayed;

  std::shared_ptr<FakeModule> Module(const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& m = modules_[port];
    if (!m) m = std::make_shared<FakeModule>("C@1.1");
    return m;
  }

  std::unique_ptr<comm::CommDevice> Open(const std::string& name, std::uint32_t& error) override {
    char what = '-';
    bool played = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t& at = opens_[name];
      const std::string& script = scripts_[name];
      if (at < script.size()) what = script[at];
      ++at;
      if (at == script.size()) ++finished_;
      played = at == script.size() && finished_ == scripts_.size();
    }
    if (played && onPlayed) onPlayed();
    switch (what) {
      case 'X':
        error = comm::kErrorAccessDenied;
        return nullptr;
      case '!':
        error = comm::kErrorFileNotFound;
        return nullptr;
      case 'R':
        error = comm::ErrnoCode(static_cast<int>(std::errc::connection_refused));
        return nullptr;
      case 'T':
        error = comm::ErrnoCode(static_cast<int>(std::errc::timed_out));
        return nullptr;
      case 'M':
        return std::make_unique<ScriptedLine>(
            Module(name), [] {}, &clock_);
      default:
        return std::make_unique<ScriptedLine>(
            std::make_shared<LinePeer>(), [] {}, &clock_);
    }
  }

 private:
  Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, std::string> scripts_;
  std::map<std::string, std::size_t> opens_;
  std::map<std::string, std::shared_ptr<FakeModule>> modules_;
  std::size_t finished_ = 0;
};

// Runs the station to its end; false when it did not end within a generous minute.
bool RunToTheEnd(station::Station& st) {
  st.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!st.Finished()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  st.Join();
  return true;
}

image::ObjectImage Image(const std::vector<int>& packets) {
  return qv::BuildImage(qv::ModelPlan(3, packets));
}

const std::string k044 = "044-Download successful!";

TEST(StationRun, OnceEveryPortEndsWithTheToolsText) {
  FakeClock clock;
  ScriptedDriver driver;
  driver.clock = &clock;
  auto good = std::make_shared<FakeModule>("C@1.1");
  auto refused = std::make_shared<FakeModule>("C@1.2");
  auto failing = std::make_shared<FakeModule>("C@1.1,status=1.2=2");
  driver.Attach("COM1", good);
  driver.Attach("COM2", refused);
  driver.Attach("COM3", failing);
  driver.Attach("COM4", std::make_shared<EchoPlug>());
  driver.Fail("COM5", comm::kErrorAccessDenied);
  const image::ObjectImage img = Image({3, 4});
  Recorder events;
  station::Station st(img, {"COM1", "COM2", "COM3", "COM4", "COM5"}, false, driver, clock, events);
  ASSERT_TRUE(RunToTheEnd(st));

  struct Expected {
    const char* port;
    std::string text;
    bool stored;
    int slots, packets;
    std::string found;
  };
  const Expected cases[] = {
      {"COM1", k044, true, 2, 7, "Quorvatrine C v1.1"},
      {"COM2",
       "021-Can not download to this version of the device.  Contact Acme for updated software.",
       false, 0, 0, "Quorvatrine C v1.2"},
      {"COM3", "024-EEPROM verify failure.", false, 2, 6, "Quorvatrine C v1.1"},
      {"COM4", "023-No Quorvatrine C found.", false, 0, 0, "none"},
      {"COM5",
       "Could not open port: COM5.  Access Denied. This port may already be in use by another "
       "device.",
       false, 0, 0, "can't open port; in use"},
  };
  const std::vector<station::PortView> views = st.Views();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Expected& c = cases[i];
    SCOPED_TRACE(c.port);
    const auto ended = events.Ended(c.port);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].text, c.text);
    EXPECT_EQ(ended[0].stored, c.stored);
    EXPECT_EQ(ended[0].slots, c.slots);
    EXPECT_EQ(ended[0].packets, c.packets);
    EXPECT_EQ(views[i].phase, station::Phase::kFinished);
    EXPECT_EQ(views[i].found, c.found);
  }
  EXPECT_EQ(good->Stored(0).size(), 3u);
  EXPECT_EQ(good->Stored(1).size(), 4u);
  EXPECT_TRUE(refused->Slots().empty());  // a refused version gets nothing
  EXPECT_EQ(failing->Stored(1).size(), 2u);
  // The times are the clock's: the module's waits took its time, the refused port's too.
  EXPECT_GT(views[0].elapsedMs, 0u);
}

// Watch mode serves a module once for as long as it stays, whatever happens to its port
// meanwhile; only a port that opened and stayed silent (or is not there at all) three
// times in a row counts as the module removed.
TEST(StationRun, WatchServesEachModuleOnceWhileItStays) {
  struct Case {
    const char* script;
    std::size_t downloads;
  };
  const Case cases[] = {
      {"MMMM", 1},
      {"--MMM", 1},
      {"XXMMM", 1},       // in use while waiting: served once it opens
      {"MXXXXXXMMM", 1},  // another program held the served port for three seconds
      {"M--XMM", 1},      // two silences and a hold are not three silences
      {"M-X-X-MM", 2},    // three silences in a row, holds between: removed
      {"M---MM", 2},      // removed, then the next module
      {"M!!!MM", 2},      // the fixture's adapter pulled out with its module
      {"MXXX---XXXMM", 2},
      {"MRRRMM", 2},  // the port server's program ended and started again: served anew
      {"MR-RMM", 2},
      {"MRRMMM", 1},    // two refusals are not three silences
      {"MTTTTTMM", 1},  // a server that holds the port for another client: no removal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    FakeClock clock;
    ScriptedFixture fixture(clock, {{"COM1", c.script}});
    const image::ObjectImage img = Image({2, 2});
    Recorder events;
    station::Station st(img, {"COM1"}, true, fixture, clock, events);
    fixture.onPlayed = [&st] { st.RequestStop(); };
    ASSERT_TRUE(RunToTheEnd(st));
    const auto ended = events.Ended("COM1");
    EXPECT_EQ(ended.size(), c.downloads);
    for (const station::Outcome& o : ended) EXPECT_EQ(o.text, k044);
    EXPECT_EQ(st.Views()[0].stored, static_cast<int>(c.downloads));
  }
}

// The first Ctrl+C begins no new module, and the download under way finishes: every slot
// stored.
TEST(StationRun, InterruptLetsTheDownloadUnderWayFinish) {
  FakeClock clock;
  ScriptedFixture fixture(clock, {{"COM1", "MMMMMMMM"}, {"COM2", "--------"}});
  const image::ObjectImage img = Image({5, 5});
  Recorder events;
  station::Station st(img, {"COM1", "COM2"}, true, fixture, clock, events);
  events.onChanged = [&] {
    const auto views = st.Views();
    if (views[0].packetsDone == 1) st.RequestStop();
  };
  ASSERT_TRUE(RunToTheEnd(st));
  const auto ended = events.Ended("COM1");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].text, k044);
  EXPECT_EQ(ended[0].packets, 10);
  EXPECT_EQ(fixture.Module("COM1")->Stored(1).size(), 5u);
  EXPECT_TRUE(events.Ended("COM2").empty());
  EXPECT_EQ(st.Views()[1].phase, station::Phase::kWaiting);
}

}  // namespace
