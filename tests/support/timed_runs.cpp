/*
 * Compares two kinds of run by their best times, and times a single run by polling the file it
 * writes. TimeBetweenLines returns a TimedRun, the same type that AlternatedRuns expects from the
 * function it is given, so the one can serve as the measurement inside the other.
 */
#include "support/timed_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/process.h"

namespace testing_support {

BestOfEach AlternatedRuns(const std::string& what, int rounds, const std::string& first,
                          const std::string& second,
                          const std::function<TimedRun(bool second)>& run) {
  BestOfEach best;
  best.complete = true;
  int timed[2] = {0, 0};
  for (int round = 0; round < 2 * rounds; ++round) {
    // With `rounds` at 3 there are six runs: even indexes are the first kind, odd ones the second.
    const bool isSecond = round % 2 == 1;
    const std::string& kind = isSecond ? second : first;
    const TimedRun r = run(isSecond);
    if (!r.completed) {
      std::printf("BENCH: %s run: did not complete (%s)\n", kind.c_str(), r.why.c_str());
      ADD_FAILURE() << "a measured run did not complete: " << kind << ": " << r.why;
      best.complete = false;
      continue;
    }
    std::printf("BENCH: %s run: %.3f s\n", kind.c_str(), r.seconds);
    std::fflush(stdout);
    double& kept = isSecond ? best.second : best.first;
    int& count = timed[isSecond ? 1 : 0];
    // The first completed run of a kind replaces the initial 0, which std::min would otherwise
    // keep.
    kept = count == 0 ? r.seconds : std::min(kept, r.seconds);
    ++count;
  }
  // The goal is printed but not checked here: 2.000 s against 2.010 s prints a ratio of 1.0050.
  if (best.complete) {
    std::printf("BENCH: %s, best of %d: %s %.3f s, %s %.3f s, %s/%s %.4f (goal <= 1.005)\n",
                what.c_str(), rounds, first.c_str(), best.first, second.c_str(), best.second,
                second.c_str(), first.c_str(), best.second / best.first);
    std::fflush(stdout);
  }
  return best;
}

TimedRun TimeBetweenLines(const std::string& path, const std::string& from, const std::string& to,
                          const std::function<void()>& tool) {
  // Lines left by an earlier run would otherwise match at the first poll.
  std::filesystem::remove(path);
  std::atomic<bool> ended{false};
  std::thread runner([&] {
    tool();
    ended = true;
  });
  using Clock = std::chrono::steady_clock;
  Clock::time_point sending{}, sent{};
  bool sawFrom = false, sawTo = false;
  for (;;) {
    // Read before looking at `ended`, so that a last line written just before the end
    // is seen.
    const bool last = ended;
    const std::string text = std::filesystem::exists(path) ? ReadAll(path) : "";
    if (!sawFrom && text.find(from) != std::string::npos) {
      sawFrom = true;
      sending = Clock::now();
    }
    if (sawFrom && text.find(to) != std::string::npos) {
      sawTo = true;
      sent = Clock::now();
      break;
    }
    if (last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The thread uses locals by reference, so it must end before they do. Joining first also means
  // the output read next is that of the finished tool.
  runner.join();
  TimedRun r;
  r.out = std::filesystem::exists(path) ? ReadAll(path) : "";
  r.completed = sawFrom && sawTo;
  // This is a measured time only when both lines were seen; otherwise an unset time point enters
  // the difference.
  r.seconds = std::chrono::duration<double>(sent - sending).count();
  if (!r.completed)
    r.why =
        std::string(sawFrom ? "" : "no \"" + Visible(from) + "\", ") + "no \"" + Visible(to) +
        "\"; last output: " + Visible(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0));
  return r;
}

}  // namespace testing_support
