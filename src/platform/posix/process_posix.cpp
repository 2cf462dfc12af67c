// POSIX form of the pipes and the master program of pipe mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

// Moves a descriptor above the standard three, so that handing the child its standard
// input and output can never overwrite another pipe end, even when the tool itself was
// started with some of them closed.
bool AboveStandard(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  fd = moved;
  return moved >= 0;
}

bool SetInheritable(int fd, bool inheritable) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFD, inheritable ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC) == 0;
}

}  // namespace

// The size is a hint on Windows; a Linux pipe always holds at least a page, and a larger
// one only means the tool blocks later when the master program reads slowly.
bool CreatePipe(Handle& readEnd, Handle& writeEnd, std::uint32_t, bool inheritRead,
                bool inheritWrite) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const bool ok = AboveStandard(fds[0]) && AboveStandard(fds[1]) &&
                  SetInheritable(fds[0], inheritRead) && SetInheritable(fds[1], inheritWrite);
  if (!ok) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    return false;
  }
  readEnd = fds[0];
  writeEnd = fds[1];
  return true;
}

bool StartProcess(const std::string& program, Handle childStdin, Handle childStdout) {
  const int in = static_cast<int>(childStdin);
  const int out = static_cast<int>(childStdout);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  bool ready = posix_spawn_file_actions_adddup2(&actions, in, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, out, 1) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
  // The child keeps its two pipe ends only as standard input and output.
  if (ready && in > 2) ready = posix_spawn_file_actions_addclose(&actions, in) == 0;
  if (ready && out > 2 && out != in) ready = posix_spawn_file_actions_addclose(&actions, out) == 0;
  // The tool ignores SIGPIPE for itself; the master program starts with the default.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (ready)
    ready = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0;

  bool started = false;
  if (ready) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    started = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ) == 0;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

bool ZeroByteReadEndsPipe() { return true; }

bool PipeReadable(Handle h, std::uint32_t ms) {
  pollfd p{static_cast<int>(h), POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, static_cast<int>(ms));
    if (r < 0 && errno == EINTR) continue;
    // POLLHUP or POLLERR: the read returns at once, with the end of the pipe.
    return r > 0;
  }
}

}  // namespace platform
