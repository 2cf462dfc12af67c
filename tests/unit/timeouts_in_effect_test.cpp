// Which COMMTIMEOUTS a port applies, and when: a set takes effect where it counts (the
// write values before a write, a read's own deadline before a read) and only when it
// differs from the one in effect.
#include "comm/timeouts_in_effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comm::CommTimeouts;
using comm::Deadline;

constexpr std::uint32_t kMax = comm::kMaxDword;

CommTimeouts Set(std::uint32_t interval, std::uint32_t readConstant, std::uint32_t writeConstant,
                 std::uint32_t writeMultiplier = 0) {
  CommTimeouts t;
  t.ReadIntervalTimeout = interval;
  t.ReadTotalTimeoutConstant = readConstant;
  t.WriteTotalTimeoutMultiplier = writeMultiplier;
  t.WriteTotalTimeoutConstant = writeConstant;
  return t;
}

std::string Text(const CommTimeouts& t) {
  return "read " + std::to_string(t.ReadIntervalTimeout) + "/" +
         std::to_string(t.ReadTotalTimeoutMultiplier) + "/" +
         std::to_string(t.ReadTotalTimeoutConstant) + " write " +
         std::to_string(t.WriteTotalTimeoutMultiplier) + "/" +
         std::to_string(t.WriteTotalTimeoutConstant);
}

// One call on the port: SetCommTimeouts, a write, or a read by a deadline.
struct Call {
  enum Kind { kSet, kWrite, kRead } kind;
  CommTimeouts timeouts{};
  Deadline deadline{};
};
Call SetTo(const CommTimeouts& t) { return {Call::kSet, t, {}}; }
Call Write() { return {Call::kWrite, {}, {}}; }
Call Read(const Deadline& d) { return {Call::kRead, {}, d}; }

// The calls of one packet's exchange as the serial port class makes them: the write's
// set, the echo's and the status byte's, each read by its deadline.
std::vector<Call> Packet() {
  return {SetTo(Set(0, 0, 1000)), Write(),
          SetTo(Set(0, 1000, 0)), Read(Deadline::Within(1000)),
          SetTo(Set(0, 40, 0)),   Read(Deadline::Within(40))};
}

// The sets a port applies over `calls`, in order.
std::vector<std::string> Applied(const std::vector<Call>& calls) {
  comm::TimeoutsInEffect timeouts;
  std::vector<std::string> applied;
  for (const Call& c : calls) {
    std::optional<CommTimeouts> next;
    if (c.kind == Call::kSet) timeouts.Set(c.timeouts);
    if (c.kind == Call::kWrite) next = timeouts.ForWrite();
    if (c.kind == Call::kRead) next = timeouts.ForRead(c.deadline);
    if (!next) continue;
    timeouts.Applied(*next);
    applied.push_back(Text(*next));
  }
  return applied;
}

std::vector<Call> Joined(std::initializer_list<std::vector<Call>> parts) {
  std::vector<Call> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* name;
  std::vector<Call> calls;
  std::vector<std::string> applied;
};

const std::vector<Case> kCases = {
    {"the first write applies the whole set",
     {SetTo(Set(7, 8, 1000, 2)), Write()},
     {"read 7/0/8 write 2/1000"}},
    {"a set alone applies nothing", {SetTo(Set(0, 0, 1000)), SetTo(Set(0, 40, 0))}, {}},
    {"the next packet's write finds its write values in effect",
     Joined({Packet(), Packet(), Packet()}),
     {"read 0/0/0 write 0/1000", "read 0/0/1000 write 0/1000", "read 0/0/40 write 0/1000",
      "read 0/0/1000 write 0/1000", "read 0/0/40 write 0/1000", "read 0/0/1000 write 0/1000",
      "read 0/0/40 write 0/1000"}},
    {"a changed write total is applied, the read values in effect kept",
     {SetTo(Set(0, 0, 1000)), Write(), Read(Deadline::Within(40)), SetTo(Set(0, 0, 500)), Write()},
     {"read 0/0/0 write 0/1000", "read 0/0/40 write 0/1000", "read 0/0/40 write 0/500"}},
    {"a changed write multiplier is applied",
     {SetTo(Set(0, 0, 1000)), Write(), SetTo(Set(0, 0, 1000, 3)), Write()},
     {"read 0/0/0 write 0/1000", "read 0/0/0 write 3/1000"}},
    {"the same read again applies nothing",
     {Read(Deadline::Within(40)), Read(Deadline::Within(40)), Read(Deadline::Within(41))},
     {"read 0/0/40 write 0/0", "read 0/0/41 write 0/0"}},
    {"a read's set comes from its deadline, whatever was set",
     {SetTo(Set(kMax, 0, 1000)), Write(), Read(Deadline::Within(40))},
     {"read " + std::to_string(kMax) + "/0/0 write 0/1000", "read 0/0/40 write 0/1000"}},
    {"now, within and unbounded",
     {Read(Deadline::Now()), Read(Deadline::Within(1000)), Read(Deadline::Unbounded())},
     {"read " + std::to_string(kMax) + "/0/0 write 0/0", "read 0/0/1000 write 0/0",
      "read 0/0/0 write 0/0"}},
    {"the longest wait a read can ask for",
     {Read(Deadline::Within(std::uint64_t{1} << 40))},
     {"read 0/0/" + std::to_string(kMax - 1) + " write 0/0"}},
};

TEST(TimeoutsInEffect, AppliesASetWhereItCountsAndOnlyWhenItChanges) {
  for (const Case& c : kCases) EXPECT_EQ(Applied(c.calls), c.applied) << c.name;
}

}  // namespace
