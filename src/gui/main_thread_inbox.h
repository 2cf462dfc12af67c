// Work handed from other threads to the main thread: the platform thread class's
// termination handlers and the reports a scan thread may make. The main thread runs
// them while it waits, so windows and status lines are touched by it alone.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class MainThreadInbox {
 public:
  using Work = std::function<void()>;

  void Post(Work work) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_all();
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = wakeHook_;
    }
    if (hook) hook();
  }

  // Runs everything posted so far, in order, on the calling (main) thread.
  // Returns the number of items run.
  int RunPending() {
    int ran = 0;
    for (;;) {
      Work work;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return ran;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
      ++ran;
    }
  }

  // Blocks until something has been posted (it may already be waiting).
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
  }

  bool Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
  }

  // A toolkit that waits on its own message queue sets this to wake that wait.
  void SetWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeHook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> queue_;
  std::function<void()> wakeHook_;
};
