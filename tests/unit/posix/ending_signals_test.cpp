// The actions a signal runs as it ends the process: as many as are registered, each
// once, and none on data its owner has already let go. Each case ends a child process.
#include "platform/posix/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

using platform::posix::AddEndingAction;
using platform::posix::RemoveEndingAction;

struct Note {
  int fd;
  int number;
};

// Writes its number to the pipe (write is async-signal-safe).
void WriteNumber(const void* data) {
  const Note* note = static_cast<const Note*>(data);
  (void)!::write(note->fd, &note->number, sizeof note->number);
}

// What a child wrote to the pipe before it ended, and how it ended.
struct Ending {
  std::string bytes;
  int signal = 0;
};

template <typename Child>
Ending RunChild(Child child) {
  int p[2];
  if (::pipe(p) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    child(p[1]);
    ::_exit(0);
  }
  ::close(p[1]);
  Ending e;
  char buffer[4096];
  for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;)
    e.bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return e;
}

std::set<int> Numbers(const std::string& bytes) {
  std::set<int> numbers;
  for (std::size_t at = 0; at + sizeof(int) <= bytes.size(); at += sizeof(int)) {
    int n = 0;
    std::memcpy(&n, bytes.data() + at, sizeof n);
    numbers.insert(n);
  }
  return numbers;
}

// A station of a thousand ports: every one is given back, not the first sixteen.
TEST(EndingSignals, EveryActionRunsHoweverManyAreRegistered) {
  for (const int signal : {SIGHUP, SIGQUIT, SIGTERM}) {
    const Ending e = RunChild([signal](int fd) {
      for (int i = 0; i < 999; ++i) {
        const Note note{fd, i};
        if (AddEndingAction(WriteNumber, &note, sizeof note) < 0) ::_exit(3);
      }
      ::raise(signal);
    });
    EXPECT_EQ(e.signal, signal);
    const std::set<int> numbers = Numbers(e.bytes);
    EXPECT_EQ(numbers.size(), 999u);
    EXPECT_EQ(e.bytes.size(), 999 * sizeof(int)) << "an action ran twice";
  }
}

// Removed actions do not run, and their places serve later registrations.
TEST(EndingSignals, RemovedActionsDoNotRun) {
  const Ending e = RunChild([](int fd) {
    int numbers[200];
    for (int i = 0; i < 200; ++i) {
      const Note note{fd, i};
      numbers[i] = AddEndingAction(WriteNumber, &note, sizeof note);
    }
    for (int i = 0; i < 200; i += 2) RemoveEndingAction(numbers[i]);
    const Note late{fd, 1000};
    AddEndingAction(WriteNumber, &late, sizeof late);
    ::raise(SIGHUP);
  });
  std::set<int> expected{1000};
  for (int i = 1; i < 200; i += 2) expected.insert(i);
  EXPECT_EQ(Numbers(e.bytes), expected);
}

std::atomic<bool> actionBegan{false};

// Marks its start and end, slowly, as a restore of a slow device would.
void SlowAction(const void* data) {
  const int fd = *static_cast<const int*>(data);
  (void)!::write(fd, "S", 1);
  actionBegan.store(true);
  const timespec pause{0, 300'000'000};
  ::nanosleep(&pause, nullptr);
  (void)!::write(fd, "E", 1);
}

// The owner of the data (a port's descriptor) lets it go while the ending runs its
// action: the removal must not return before the process ends, or the descriptor could
// be closed and reused under the action.
TEST(EndingSignals, ARemovalWaitsForTheEndingThatRunsTheAction) {
  const Ending e = RunChild([](int fd) {
    const int number = AddEndingAction(SlowAction, &fd, sizeof fd);
    std::thread owner([number, fd] {
      while (!actionBegan.load()) std::this_thread::yield();
      RemoveEndingAction(number);
      (void)!::write(fd, "R", 1);
    });
    owner.detach();
    ::raise(SIGHUP);
  });
  EXPECT_EQ(e.signal, SIGHUP);
  EXPECT_EQ(e.bytes, "SE");
}

}  // namespace
