#include "platform/posix/ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace platform::posix {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The terminal and one per port the pool can hold, with room to spare.
constexpr int kSlots = 16;

enum : int { kFree, kFilling, kReady, kClearing };

struct Slot {
  std::atomic<int> state{kFree};
  EndingAction action = nullptr;
  alignas(std::max_align_t) unsigned char data[kEndingDataMax];
};

Slot slots[kSlots];
std::once_flag installed;

// Only async-signal-safe calls. The handler was reset to the default on entry, so the
// raised signal ends the process once the handler returns.
void OnEndingSignal(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) slot.action(slot.data);
  }
  ::raise(signal);
}

void Install() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : kEndingSignals) {
    struct sigaction before {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace

int AddEndingAction(EndingAction action, const void* data, std::size_t size) {
  if (size > kEndingDataMax || action == nullptr) return -1;
  std::call_once(installed, Install);
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].action = action;
    if (size > 0) std::memcpy(slots[i].data, data, size);  // an action may carry nothing
    slots[i].state.store(kReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void RemoveEndingAction(int number) {
  if (number < 0 || number >= kSlots) return;
  int expected = kReady;
  if (slots[number].state.compare_exchange_strong(expected, kClearing)) {
    slots[number].state.store(kFree, std::memory_order_release);
  }
}

}  // namespace platform::posix

namespace platform {
namespace {

constexpr std::size_t kNoticeMax = 2048;

struct Notice {
  int fd = -1;
  char output[kNoticeMax];
  std::size_t outputSize = 0;
  char note[kNoticeMax];
  std::size_t noteSize = 0;
};

// Two copies: arming fills the one the handler does not read, then publishes it.
Notice notices[2];
std::atomic<int> published{-1};
std::mutex arming;
int noticeAction = -1;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0 && fd >= 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Run by the ending-signal handler after the actions registered before it (the
// terminal's): only async-signal-safe calls.
void WriteNotice(const void*) {
  const int i = published.load(std::memory_order_acquire);
  if (i < 0) return;
  const Notice& n = notices[i];
  WriteAll(n.fd, n.output, n.outputSize);
  WriteAll(STDERR_FILENO, n.note, n.noteSize);
}

std::size_t CopyCut(char* to, const std::string& from) {
  const std::size_t size = std::min(from.size(), kNoticeMax);
  std::memcpy(to, from.data(), size);
  return size;
}

}  // namespace

void ArmEndingNotice(Handle h, const std::string& output, const std::string& note) {
  std::lock_guard<std::mutex> lock(arming);
  const int next = published.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  Notice& n = notices[next];
  n.fd = static_cast<int>(h);
  n.outputSize = CopyCut(n.output, output);
  n.noteSize = CopyCut(n.note, note);
  published.store(next, std::memory_order_release);
  if (noticeAction < 0) noticeAction = posix::AddEndingAction(WriteNotice, nullptr, 0);
}

void DisarmEndingNotice() {
  std::lock_guard<std::mutex> lock(arming);
  published.store(-1, std::memory_order_release);
}

}  // namespace platform
