// The station's log file under load, the words its messages repeat, and the reasons of
// ports that are no serial port.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_device.h"
#include "station/arguments.h"
#include "station/record.h"
#include "support/process.h"

namespace {

// Splits at each '\n' and leaves the '\n' out. A final newline adds no empty entry, so "a\nb\n"
// gives "a" and "b"; a tail without a newline still counts as a line, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A log that was never opened takes Append and Close as successes and counts no failure.
TEST(StationLog, NothingIsAskedOfALogThatIsNotOpen) {
  station::LogFile log;
  EXPECT_FALSE(log.IsOpen());
  std::string reason;
  EXPECT_TRUE(log.Append(station::ModuleRecord{}, reason));
  EXPECT_TRUE(log.Close(reason));
  EXPECT_EQ(log.Failures(), 0);
}

// Workers append and ask whether the log is open while the main thread closes it (the
// second Ctrl+C): every record that went in is a whole line, none comes after the close.
TEST(StationLog, WorkersAppendWhileTheLogCloses) {
  testing_support::TempDir dir;
  station::LogFile log;
  std::string reason;
  ASSERT_TRUE(log.Open(dir.File("log.jsonl"), reason)) << reason;
  std::atomic<int> appended{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // w is captured by value because the loop goes on changing it while the threads start.
    workers.emplace_back([&log, &appended, w] {
      station::ModuleRecord r;
      r.port = "COM" + std::to_string(w + 1);
      for (int i = 0; i < 200; ++i) {
        std::string why;
        // This check and the Append are two steps, and the close can fall between them. Append
        // must then still return true, though it writes nothing.
        if (!log.IsOpen()) break;
        EXPECT_TRUE(log.Append(r, why)) << why;
        ++appended;
      }
    });
  }
  while (appended.load() < 100) std::this_thread::yield();
  ASSERT_TRUE(log.Close(reason)) << reason;
  EXPECT_FALSE(log.IsOpen());
  for (std::thread& t : workers) t.join();
  const std::string text = testing_support::ReadAll(dir.File("log.jsonl"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  // The close waits for 100 counted appends, so at least 100 lines are there. The count can run
  // higher than the lines, since an append that met the closed log is counted too; hence a bound
  // and not equality.
  EXPECT_GE(lines.size(), 100u);
  EXPECT_LE(lines.size(), static_cast<std::size_t>(appended.load()));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("{\"schema\":2,\"time\":", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_EQ(log.Failures(), 0);
}

TEST(StationLog, LongWordsAreRepeatedCutShort) {
  const std::string exact(station::kEchoLength, 'p');
  EXPECT_EQ(station::Echo(""), "");
  EXPECT_EQ(station::Echo("COM1"), "COM1");
  EXPECT_EQ(station::Echo(exact), exact);
  // One character over the limit is enough to cut: 64 are kept, and the number in brackets is the
  // length of the whole word, 65.
  EXPECT_EQ(station::Echo(exact + "q"), exact + "... (65 characters)");
  EXPECT_EQ(station::Echo(std::string(100000, 'p')), exact + "... (100000 characters)");
}

TEST(StationPortReasons, PortsThatAreNoSerialPortSayWhatTheyAre) {
  struct Case {
    std::uint32_t code;
    std::string text;
  };
  // EXPECT_EQ does not stop the loop, so one wrong text still lets the remaining codes be checked.
  for (const Case& c :
       {Case{comm::kErrorNotTtyRegularFile, "Not a serial port but a regular file"},
        Case{comm::kErrorNotTtyFifo, "Not a serial port but a FIFO"},
        Case{comm::kErrorNotTtySocket, "Not a serial port but a socket"},
        Case{comm::kErrorNotTtyDevice, "Not a serial port but a device of another kind"}})
    EXPECT_EQ(comm::ApplicationCodeText(c.code), c.text);
}

}  // namespace
