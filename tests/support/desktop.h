// A desktop for end-to-end tests of the windows: an X server of its own (Xvfb on a free
// display number), a window manager (openbox), and a person's hands (xdotool): windows
// found by title, clicks at window coordinates, keys, screenshots. Every wait is bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

class Desktop {
 public:
  // Starts the server and the window manager; Ready() tells whether both came up.
  // DOWNLOADER_TEST_DISPLAY (":N") names a display number to use instead of a free one.
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  const std::string& Display() const { return display_; }

  // The first visible window whose title is exactly `title`; empty after `timeoutMs`.
  std::string WaitForWindow(const std::string& title, int timeoutMs = 20000) const;
  // Waits until no visible window has that title; false after `timeoutMs`.
  bool WaitForNoWindow(const std::string& title, int timeoutMs = 20000) const;
  WindowGeometry Geometry(const std::string& window) const;
  // The window with the window manager's frame around it.
  WindowGeometry FrameGeometry(const std::string& window) const;
  // Waits until the window's client area has that height (a window that changes its
  // presentation); false after `timeoutMs`.
  bool WaitForHeight(const std::string& window, int height, int timeoutMs = 20000) const;

  // A left click at client coordinates of the window.
  void Click(const std::string& window, int x, int y) const;
  // A left click at screen coordinates.
  void ClickScreen(int x, int y) const;
  // Gives the window the focus, then presses and releases the key ("Return", "alt+d").
  void Key(const std::string& window, const std::string& key) const;
  // The window with its frame as a PNG.
  void Screenshot(const std::string& window, const std::string& path) const;
  // How many colours a part of the window's client area shows as it is seen (1: nothing
  // is drawn there but its background); 0 where it cannot be read.
  int Colours(const std::string& window, int x, int y, int width, int height) const;

  // The colour of one pixel of the window's client area as it is seen, as 0xRRGGBB;
  // 0xFFFFFFFF where it cannot be read.
  std::uint32_t Pixel(const std::string& window, int x, int y) const;

  // Runs xdotool with the arguments; its standard output.
  std::string Xdotool(const std::vector<std::string>& args) const;

 private:
  bool ready_ = false;
  std::string why_;
  std::string display_;
  int serverPid_ = -1;
  int managerPid_ = -1;
};

}  // namespace testing_support
