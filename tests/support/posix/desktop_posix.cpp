/*
 * Gives a test a desktop of its own: the constructor starts Xvfb and then openbox, which needs the
 * server's display number, and the destructor ends both. The other methods keep no window state;
 * they run xdotool, xwininfo or the ImageMagick tools as separate programs with DISPLAY set to
 * display_ and read the answer from their output. Windows are named by the id text that xdotool
 * prints, so a test gets one from WaitForWindow and hands it to the rest. Waiting is polling
 * against a deadline. A failed start leaves its reason in why_ and does not set ready_.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/desktop.h"
#include "support/process.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Ends a helper this desktop started: politely, then for sure, bounded.
void EndProcess(int pid) {
  // To kill, 0 means the caller's own process group and -1 every process it may signal, so a
  // helper that failed to fork must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // With WNOHANG the result is 0 while the helper still runs; its pid once reaped, or -1 when
  // there is nothing to wait for, ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A regular expression that matches the text exactly.
std::string Exactly(const std::string& text) {
  // xdotool takes --name as a regular expression that may match anywhere in a title, hence the
  // anchors: Save (1) becomes ^Save \(1\)$.
  std::string pattern = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

Desktop::Desktop() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"}) {
    if (!Executable(tool)) {
      why_ = std::string(tool) + " is not installed";
      return;
    }
  }
  int numberPipe[2];
  if (::pipe(numberPipe) != 0) {
    why_ = "no pipe";
    return;
  }
  // When set and not empty, this is Xvfb's display argument, such as :7; otherwise the server
  // finds a free number itself.
  const char* fixed = std::getenv("DOWNLOADER_TEST_DISPLAY");
  serverPid_ = ::fork();
  // The read end is closed before dup2 because it may itself be descriptor 3; closed afterwards,
  // it would take the new copy with it. A process group of its own keeps a terminal's interrupt
  // from ending the server under a running test.
  if (serverPid_ == 0) {
    ::setpgid(0, 0);
    ::close(numberPipe[0]);
    ::dup2(numberPipe[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Descriptor 3 stays for -displayfd; anything else the test had open would live on in the
    // server.
    for (int fd = 4; fd < 1024; ++fd) ::close(fd);
    std::vector<std::string> args{"/usr/bin/Xvfb"};
    if (fixed != nullptr && *fixed != '\0') args.push_back(fixed);
    // With -noreset the server does not reset when its last client leaves, which a short xdotool
    // run could be.
    for (const char* a :
         {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"})
      args.push_back(a);
    // These pointers lead into the strings of args, which must not change from here to execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(numberPipe[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{numberPipe[0], POLLIN, 0};
    // The short poll lets the loop notice its deadline while the server is silent; a timeout and
    // an interrupted poll both just try again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t got = ::read(numberPipe[0], buffer, sizeof buffer);
    // End of file means the server exited, for example because execv failed. It shows because the
    // parent closed its own write end above; otherwise this would wait out the deadline.
    if (got <= 0) break;
    // The number may come in pieces, so it counts as complete at its newline: a bare 1 could be
    // the start of 12.
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(numberPipe[0]);
  if (number.find('\n') == std::string::npos) {
    why_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));

  managerPid_ = ::fork();
  if (managerPid_ == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The window manager is there once it has named itself on the root window.
  const auto managerDeadline = Clock::now() + std::chrono::seconds(15);
  // A search without a match prints nothing, so any output is the manager's window id. One slow
  // call can carry the loop past its deadline by up to its own time limit.
  while (Clock::now() < managerDeadline) {
    RunOptions options;
    options.env["DISPLAY"] = display_;
    options.timeoutMs = 5000;
    const RunResult r = RunProgram(
        {"/usr/bin/xdotool", "search", "--maxdepth", "1", "--class", "openbox"}, options);
    if (!r.out.empty()) {
      ready_ = true;
      return;
    }
    Pause();
  }
  why_ = "openbox did not start";
}

// The manager is a client of the server, so it goes first, while its connection still stands.
Desktop::~Desktop() {
  EndProcess(managerPid_);
  EndProcess(serverPid_);
}

// Returns standard output alone: the exit code is dropped, and a call that printed nothing looks
// the same as a search without a match.
std::string Desktop::Xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env["DISPLAY"] = display_;
  options.timeoutMs = 10000;
  return RunProgram(argv, options).out;
}

// Searches at least once, even with a timeout of 0. When several windows share the title, the
// first id printed is taken; an empty string means none came in time.
std::string Desktop::WaitForWindow(const std::string& title, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const std::string found = Xdotool({"search", "--onlyvisible", "--name", Exactly(title)});
    if (!found.empty()) return found.substr(0, found.find('\n'));
    Pause();
  } while (Clock::now() < deadline);
  return "";
}

// A window that still exists but is no longer visible counts as gone.
bool Desktop::WaitForNoWindow(const std::string& title, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (Xdotool({"search", "--onlyvisible", "--name", Exactly(title)}).empty()) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

// Reads KEY=VALUE lines: WIDTH=320 sets width to 320, and other keys are passed over. With no
// output the fields keep their initial values.
WindowGeometry Desktop::Geometry(const std::string& window) const {
  WindowGeometry g;
  std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

bool Desktop::WaitForHeight(const std::string& window, int height, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (Geometry(window).height == height) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

void Desktop::Click(const std::string& window, int x, int y) const {
  // The window manager may still be placing a window that has just been mapped: click
  // once it stands still.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // Two equal readings one pause apart count as standing still. After five seconds the click goes
  // out anyway.
  WindowGeometry before = Geometry(window);
  while (Clock::now() < deadline) {
    Pause();
    const WindowGeometry now = Geometry(window);
    if (now.x == before.x && now.y == before.y && now.width == before.width &&
        now.height == before.height)
      break;
    before = now;
  }
  // One request stream: the server has the pointer there before the press. (Waiting for
  // the move with --sync never ends when the pointer is there already.)
  Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void Desktop::ClickScreen(int x, int y) const {
  Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void Desktop::Key(const std::string& window, const std::string& key) const {
  // Asked to activate the window that already is, xdotool waits for a change that never
  // comes.
  std::string active = Xdotool({"getactivewindow"});
  // The printed id ends in a newline; left on, it would never equal window, and the active window
  // would be activated again.
  if (!active.empty() && active.back() == '\n') active.pop_back();
  if (active != window) Xdotool({"windowactivate", "--sync", window});
  Xdotool({"key", key});
  // A key whose press closed the focused window may lose its release on the way; an
  // unreleased key would repeat into the next window.
  Xdotool({"keyup", key});
}

// Uses xwininfo for the parent and for the frame's place and size.
WindowGeometry Desktop::FrameGeometry(const std::string& window) const {
  RunOptions options;
  options.env["DISPLAY"] = display_;
  options.timeoutMs = 10000;
  // The window manager's frame is the window's parent, unless that is the root.
  std::string frame = window;
  const RunResult tree = RunProgram({"/usr/bin/xwininfo", "-tree", "-id", window}, options);
  const std::string key = "Parent window id: ";
  const auto at = tree.out.find(key);
  if (at != std::string::npos) {
    const auto start = at + key.size();
    // In a line such as "Parent window id: 0x40001a (has no name)" the id ends at the first space;
    // the rest of the line tells whether it is the root.
    const std::string id = tree.out.substr(start, tree.out.find(' ', start) - start);
    const auto lineEnd = tree.out.find('\n', start);
    if (tree.out.substr(start, lineEnd - start).find("root window") == std::string::npos)
      frame = id;
  }
  const RunResult info = RunProgram({"/usr/bin/xwininfo", "-id", frame}, options);
  WindowGeometry g;
  std::istringstream lines(info.out);
  std::string line;
  // Holds line by reference, so each call looks at the line just read. The match is
  // case-sensitive, which keeps "Border width:" from being taken for "Width:".
  auto value = [&line](const char* name, int& out) {
    const auto found = line.find(name);
    if (found != std::string::npos) out = std::atoi(line.c_str() + found + std::strlen(name));
  };
  while (std::getline(lines, line)) {
    value("Absolute upper-left X:", g.x);
    value("Absolute upper-left Y:", g.y);
    value("Width:", g.width);
    value("Height:", g.height);
  }
  return g;
}

void Desktop::Screenshot(const std::string& window, const std::string& path) const {
  // That part of the screen as it is seen, with whatever box stands over the window.
  const WindowGeometry g = FrameGeometry(window);
  if (g.width <= 0 || g.height <= 0) return;
  RunOptions options;
  options.env["DISPLAY"] = display_;
  options.timeoutMs = 10000;
  const std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" +
                           std::to_string(g.x) + "+" + std::to_string(g.y);
  // Capturing the root window includes whatever covers the frame; +repage drops the crop's offset
  // from the saved picture.
  RunProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", path}, options);
}

namespace {

// The client area's place on the screen as the server has it (xdotool reports a
// reparented window's place off by the frame); -1 where it is not known.
void ClientOrigin(const std::string& window, const RunOptions& options, int& left, int& top) {
  // Leaves left and top as they were when the output has no such line, so the caller must set them
  // to -1 first.
  const RunResult info = RunProgram({"/usr/bin/xwininfo", "-id", window}, options);
  std::istringstream lines(info.out);
  std::string line;
  while (std::getline(lines, line)) {
    for (const auto& [name, out] : {std::pair<const char*, int*>{"Absolute upper-left X:", &left},
                                    std::pair<const char*, int*>{"Absolute upper-left Y:", &top}}) {
      const auto found = line.find(name);
      if (found != std::string::npos) *out = std::atoi(line.c_str() + found + std::strlen(name));
    }
  }
}

}  // namespace

// Counts the distinct colours in a rectangle given relative to the client area; 0 when its place
// is unknown.
int Desktop::Colours(const std::string& window, int x, int y, int width, int height) const {
  RunOptions options;
  options.env["DISPLAY"] = display_;
  options.timeoutMs = 10000;
  int left = -1, top = -1;
  ClientOrigin(window, options, left, top);
  // A client area that starts past the screen's left or top edge is treated as unknown too.
  if (left < 0 || top < 0) return 0;
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(left + x) + "+" + std::to_string(top + y);
  // The process id keeps test programs that run side by side from sharing a file.
  const std::string png = "/tmp/desktop-colours-" + std::to_string(::getpid()) + ".png";
  RunProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", png}, options);
  const RunResult r = RunProgram({"/usr/bin/identify", "-format", "%k", png}, options);
  ::unlink(png.c_str());
  return std::atoi(r.out.c_str());
}

std::uint32_t Desktop::Pixel(const std::string& window, int x, int y) const {
  RunOptions options;
  options.env["DISPLAY"] = display_;
  options.timeoutMs = 10000;
  int left = -1, top = -1;
  ClientOrigin(window, options, left, top);
  // No 24-bit colour has this value, so the caller can tell a failure from white, 0xFFFFFF.
  if (left < 0 || top < 0) return 0xFFFFFFFF;
  const std::string crop = "1x1+" + std::to_string(left + x) + "+" + std::to_string(top + y);
  const std::string png = "/tmp/desktop-pixel-" + std::to_string(::getpid()) + ".png";
  RunProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", png}, options);
  const RunResult r =
      RunProgram({"/usr/bin/convert", png, "-format", "%[hex:u.p{0,0}]", "info:"}, options);
  ::unlink(png.c_str());
  // The first six digits are red, green and blue: FF8000 gives 0xFF8000, and digits after them,
  // such as alpha, are cut off.
  return r.out.size() >= 6 ? static_cast<std::uint32_t>(std::stoul(r.out.substr(0, 6), nullptr, 16))
                           : 0xFFFFFFFF;
}

}  // namespace testing_support
