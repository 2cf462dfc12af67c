#include "platform/posix/ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace platform::posix {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The table grows by chunks that are never freed: the handler walks them without a lock
// while another thread adds one, so a chunk once linked must stay where it is.
constexpr int kChunkSlots = 64;

// kClaimed: an ending runs the action. It is never given up, because the process ends
// right after; until then the owner must not close what the data names, so a removal
// waits. This closes the gap between the handler's check and its call: an action is
// run only by whoever moved it from kReady, and a removal that finds it taken waits.
enum : int { kFree, kFilling, kReady, kClearing, kClaimed };

struct Slot {
  std::atomic<int> state{kFree};
  EndingAction action = nullptr;
  alignas(std::max_align_t) unsigned char data[kEndingDataMax];
};

struct Chunk {
  Slot slots[kChunkSlots];
  std::atomic<Chunk*> next{nullptr};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Chunk*>::is_always_lock_free,
              "the signal handler may use only lock-free atomics");

Chunk first;
std::mutex growing;  // one adder at a time links a new chunk
std::once_flag installed;

// Async-signal-safe: atomics and the actions, which are themselves.
void RunClaimed() {
  for (Chunk* c = &first; c != nullptr; c = c->next.load(std::memory_order_acquire)) {
    for (Slot& slot : c->slots) {
      int expected = kReady;
      if (slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
        slot.action(slot.data);
    }
  }
}

// The handler was reset to the default on entry, and the other ending signals wait
// until it returns; the raised signal then ends the process.
void OnEndingSignal(int signal) {
  RunClaimed();
  ::raise(signal);
}

void Install() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND;
  for (int s : kEndingSignals) {
    struct sigaction before {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

Slot* Find(int number) {
  if (number < 0) return nullptr;
  Chunk* c = &first;
  for (int base = 0; c != nullptr; base += kChunkSlots) {
    if (number < base + kChunkSlots) return &c->slots[number - base];
    c = c->next.load(std::memory_order_acquire);
  }
  return nullptr;
}

}  // namespace

int AddEndingAction(EndingAction action, const void* data, std::size_t size) {
  if (size > kEndingDataMax || action == nullptr) return -1;
  std::call_once(installed, Install);
  Chunk* c = &first;
  for (int base = 0;; base += kChunkSlots) {
    for (int i = 0; i < kChunkSlots; ++i) {
      Slot& slot = c->slots[i];
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
      slot.action = action;
      if (size > 0) std::memcpy(slot.data, data, size);  // an action may carry nothing
      slot.state.store(kReady, std::memory_order_release);
      return base + i;
    }
    Chunk* next = c->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      std::lock_guard<std::mutex> lock(growing);
      next = c->next.load(std::memory_order_acquire);
      if (next == nullptr) {
        next = new (std::nothrow) Chunk;
        if (next == nullptr) return -1;
        c->next.store(next, std::memory_order_release);
      }
    }
    c = next;
  }
}

void RemoveEndingAction(int number) {
  Slot* slot = Find(number);
  if (slot == nullptr) return;
  int expected = kReady;
  if (slot->state.compare_exchange_strong(expected, kClearing)) {
    slot->state.store(kFree, std::memory_order_release);
    return;
  }
  // An ending on another thread is running this action: the process ends with it.
  while (expected == kClaimed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    expected = slot->state.load(std::memory_order_acquire);
  }
}

void RunEndingActions() { RunClaimed(); }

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
