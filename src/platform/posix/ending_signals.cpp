#include "platform/posix/ending_signals.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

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
