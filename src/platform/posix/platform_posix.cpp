// POSIX form of the OS services.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

// One value per thread. In this file only SetLastError and a failed ReadFile change it, so a
// success leaves the earlier code standing.
thread_local std::uint32_t lastError = 0;

Handle StdHandle(int fd) {
  // Only a closed descriptor counts as no handle.
  return fcntl(fd, F_GETFD) == -1 ? kInvalidHandle : static_cast<Handle>(fd);
}

// A write to a pipe nobody reads must fail, not kill the process.
struct IgnoreSigpipe {
  // Runs during static initialization. With the signal ignored, write fails with EPIPE, which
  // WriteFile turns into false.
  IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }
} ignoreSigpipe;

}  // namespace

Handle StdInput() { return StdHandle(0); }
Handle StdOutput() { return StdHandle(1); }
Handle StdError() { return StdHandle(2); }

// Loops because write may take only part of the bytes. On false, some of them may already have
// gone out.
bool WriteFile(Handle h, const void* data, std::size_t count) {
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(static_cast<int>(h), p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes one successful read at most, so `got` may be less than `count`. For a nonzero `count`,
// true with `got` 0 means end of input.
bool ReadFile(Handle h, void* data, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(h), data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Every failure except an interrupted call gets this one code; errno itself is not passed
      // on.
      lastError = kErrorBrokenPipe;
      return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
  }
}

void CloseHandle(Handle h) {
  if (h != kInvalidHandle) ::close(static_cast<int>(h));
}

void SetLastError(std::uint32_t code) { lastError = code; }
std::uint32_t GetLastError() { return lastError; }

std::string ExecutablePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length must come from its result.
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool SetCurrentDirectory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

std::string CurrentDirectory() {
  char buffer[PATH_MAX + 1];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

bool FileExists(const std::string& name) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as absent, while a device or FIFO
  // counts as present.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPathDelimiter(char c) { return c == '/' || c == '\\' || c == ':'; }

bool SlashIsPathDelimiter() { return true; }

bool WorkingDirectoryFirst() { return true; }

bool LongOptions() { return true; }

namespace {

// The system's text for an error number, as a sentence.
std::string ErrorSentence(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + ".";
}

FileRead ReadAt(const std::string& path, std::size_t count, bool fromEnd) {
  FileRead result;
  // Non-blocking, so that a FIFO or a device named as a file cannot hang the job; only
  // a regular file counts as opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.reason = ErrorSentence(errno);
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Taken before the close, which may itself change errno.
    result.reason = ErrorSentence(errno);
    ::close(fd);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.reason = "Not a regular file.";
    ::close(fd);
    return result;
  }
  result.opened = true;
  off_t offset = 0;
  if (fromEnd) {
    // For a file of 100 bytes and a count of 30 this gives 70. A count of 200 would land before
    // the start, so lseek fails and the result is opened but holds no bytes.
    offset = ::lseek(fd, -static_cast<off_t>(count), SEEK_END);
    if (offset < 0) {
      ::close(fd);
      return result;
    }
  }
  result.bytes.resize(count);
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = ::pread(fd, result.bytes.data() + have, count - have, offset + have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A head read of 16 bytes from a 10-byte file gets 10, then 0 ends the loop; the buffer shrinks
  // to 10 and complete is false.
  result.bytes.resize(have);
  result.complete = have == count;
  return result;
}

}  // namespace

FileRead ReadFileHead(const std::string& path, std::size_t count) {
  return ReadAt(path, count, false);
}
FileRead ReadFileTail(const std::string& path, std::size_t count) {
  return ReadAt(path, count, true);
}

std::uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps after about 49.7 days; an unsigned difference of two
  // ticks stays right across one wrap.
  return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t ms) {
  struct timespec ts {
    // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps the nanoseconds below one second,
    // as nanosleep requires.
    static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000L)
  };
  // An interrupted nanosleep stores the time left in `ts`, so the next round sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void PreciseSleep(std::uint32_t ms) {
  // An absolute deadline: a wake-up by a signal sleeps on to the same moment, and the
  // time taken to set up the wait is not added to it.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000L);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
