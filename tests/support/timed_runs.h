// Measurements inside the test binaries: two kinds of run of one transfer taken in turns,
// so that a busy moment of the machine weighs on neither side alone, and the best of
// each kind kept. A run that does not complete fails the test that measures: a figure
// taken from the runs that happened to complete would hide what broke the others.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct TimedRun {
  bool completed = false;
  double seconds = 0;
  std::string out;  // what the run wrote, for the caller's own check
  std::string why;  // what went wrong, when not completed
};

struct BestOfEach {
  double first = 0;
  double second = 0;
  bool complete = false;  // every run of both kinds completed
};

// `rounds` runs of each kind in turns, the first kind first (`second` false); each run
// is printed as a "BENCH: <kind> run: ..." line, and one that did not complete is a
// failure of the running test. Once all completed, "BENCH: <what>, best of <rounds>:"
// follows with the best of each and the second's ratio to the first (goal: 1.005 or
// less).
BestOfEach AlternatedRuns(const std::string& what, int rounds, const std::string& first,
                          const std::string& second,
                          const std::function<TimedRun(bool second)>& run);

// Starts `tool` on a thread of its own and reads the file it writes its status lines to
// every millisecond: the time from the first appearance of `from` to that of `to`, the
// process start taken out. Not completed when `to` never comes while the tool runs.
TimedRun TimeBetweenLines(const std::string& path, const std::string& from, const std::string& to,
                          const std::function<void()>& tool);

}  // namespace testing_support
