// A real terminal for end-to-end tests: a detached tmux pane on a server of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace testing_support {

// tmux's path from PATH; empty when it is not installed.
inline std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A detached tmux session on a server of its own, holding one shell command.
class Pane {
 public:
  Pane(std::string tmux, const std::string& command, int rows = 50, int columns = 80)
      : tmux_(std::move(tmux)) {
    static int count = 0;
    socket_ = "dlterm-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const RunResult r = Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x",
                              std::to_string(columns), "-y", std::to_string(rows), command});
    started_ = r.exitCode == 0;
    EXPECT_TRUE(started_) << r.err;
  }
  ~Pane() { Tmux({"kill-server"}); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // The pane's whole history and screen as text; with attributes, their escapes too.
  std::string Capture(bool attributes = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-S", "-", "-t", "t"};
    if (attributes) args.insert(args.begin() + 1, "-e");
    return Tmux(args).out;
  }
  // Waits until the screen holds `text`, polling within a deadline; the last capture.
  std::string WaitFor(const std::string& text, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    for (;;) {
      screen = Capture();
      if (screen.find(text) != std::string::npos) return screen;
      if (!started_ || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "not on screen: " << text << "\n" << screen;
        return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // What the screen shows now, without the history above it.
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}).out; }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  std::string Show(const std::string& format) {
    return Tmux({"display", "-p", "-t", "t", format}).out;
  }
  // The cursor's visibility and the screen, taken in one go by the server.
  std::string CursorAndCapture(bool& cursorShown) {
    const std::string out = Tmux({"display", "-p", "-t", "t", "#{cursor_flag}", ";", "capture-pane",
                                  "-p", "-S", "-", "-t", "t"})
                                .out;
    cursorShown = out.rfind("1\n", 0) == 0;
    return out;
  }

 private:
  RunResult Tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tmux_, "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.unsetEnv = {"TMUX", "TMUX_PANE"};
    options.env["SHELL"] = "/bin/sh";
    options.timeoutMs = 20000;
    return RunProgram(argv, options);
  }

  std::string tmux_, socket_;
  bool started_ = false;
};

}  // namespace testing_support
