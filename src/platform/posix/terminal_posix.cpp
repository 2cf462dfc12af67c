#include "platform/posix/terminal_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::posix {
namespace {

constexpr char kRestoreScreen[] = "\x1b[0m\x1b[?25h";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs, set before the handler is installed.
int ttyFd = -1;
struct termios found;
volatile sig_atomic_t styledScreen = 0;
// Whether anything was shown or set: a batch run that showed nothing leaves the terminal
// alone, also when it runs in the background, where touching it would stop the process.
volatile sig_atomic_t touched = 0;

void RestoreFoundState() {
  if (!touched) return;
  if (styledScreen) {
    ssize_t ignored = ::write(ttyFd, kRestoreScreen, sizeof kRestoreScreen - 1);
    (void)ignored;
  }
  ::tcsetattr(ttyFd, TCSANOW, &found);
}

// Only async-signal-safe calls. The handler was reset to the default on entry, so the
// raised signal ends the process once the handler returns.
void OnEndingSignal(int signal) {
  RestoreFoundState();
  ::raise(signal);
}

// Standard output on the controlling terminal: a terminal belongs to one session at most,
// and /dev/tty names that of this process's session whatever device it is.
bool OutputOnControllingTerminal() {
  return ::isatty(STDOUT_FILENO) == 1 && ::tcgetsid(STDOUT_FILENO) == ::getsid(0);
}

bool StyledByEnvironment() {
  const char* term = std::getenv("TERM");
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

class ControllingTerminal : public Terminal {
 public:
  ControllingTerminal(int fd, bool styled, bool showsStatusLines)
      : fd_(fd), styled_(styled), showsStatusLines_(showsStatusLines) {}

  ~ControllingTerminal() override {
    for (int s : kEndingSignals) ::signal(s, SIG_DFL);
    RestoreFoundState();
    ::close(fd_);
    ttyFd = -1;
  }

  void Write(const std::string& bytes) override {
    touched = 1;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the terminal has gone; the job goes on without it
      done += static_cast<std::size_t>(n);
    }
  }

  bool ReadLine(std::string& line) override {
    // The person types with the terminal's own line editing and echo.
    Apply(true);
    line.clear();
    bool any = false;
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      any = true;
      if (c == '\n') break;
      line += c;
    }
    Apply(echo_);
    return any;
  }

  void DiscardTypeAhead() override { ::tcflush(fd_, TCIFLUSH); }

  void SetEcho(bool on) override {
    echo_ = on;
    Apply(on);
  }

  bool Styled() const override { return styled_; }
  bool ShowsStatusLines() const override { return showsStatusLines_; }

  int Columns() const override {
    struct winsize size {};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }

  int Rows() const override {
    struct winsize size {};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 24;
  }

 private:
  // The settings found, with line input and echo on or off; nothing changes the
  // terminal until something is shown.
  void Apply(bool echo) {
    struct termios t = found;
    t.c_lflag |= ICANON | ISIG;
    if (echo)
      t.c_lflag |= ECHO;
    else
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    struct termios now {};
    if (::tcgetattr(fd_, &now) == 0 && now.c_lflag == t.c_lflag) return;
    touched = 1;
    ::tcsetattr(fd_, TCSANOW, &t);
  }

  int fd_;
  bool styled_;
  bool showsStatusLines_;
  bool echo_ = true;
};

}  // namespace

std::unique_ptr<Terminal> OpenControllingTerminal() {
  if (ttyFd >= 0) return nullptr;  // one at a time: the signal handler restores one
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return nullptr;
  }
  ttyFd = fd;
  touched = 0;
  const bool styled = StyledByEnvironment();
  styledScreen = styled ? 1 : 0;
  auto terminal = std::make_unique<ControllingTerminal>(fd, styled, OutputOnControllingTerminal());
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
  return terminal;
}

}  // namespace platform::posix
