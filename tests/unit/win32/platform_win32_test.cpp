// The Win32 OS layer against the real system (run under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>
// The A/W macro would rename the platform function of the same name.
#undef SetCurrentDirectory

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/process.h"

using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

// Keeps the trailing separator, so a file name can be appended directly. For a path without a
// separator, npos + 1 wraps to 0 and the result is empty.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

// Neighbouring bytes differ, and the sequence repeats only after 256 bytes. A read from the wrong
// offset therefore shows up: the byte at 0 is 3, while the one at 500 is 3503 modulo 256, which is
// 175.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

}  // namespace

TEST(Win32StdHandles, NullAndInvalidHandlesCountAsNone) {
  // The standard handle belongs to the whole process, so the old one is kept and put back as soon
  // as the platform function has been asked.
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, none);
    EXPECT_EQ(platform::StdOutput(), platform::kInvalidHandle);
  }
  TempDir dir;
  HANDLE file = ::CreateFileA(dir.File("out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  const platform::Handle h = platform::StdOutput();
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ASSERT_EQ(h, reinterpret_cast<platform::Handle>(file));
  EXPECT_TRUE(platform::WriteFile(h, "\x01INF:x\r\n", 8));
  // The file was created with share mode 0, so it cannot be opened for reading until this handle
  // is closed.
  platform::CloseHandle(h);
  EXPECT_EQ(ReadAll(dir.File("out")), "\x01INF:x\r\n");
}

TEST(Win32Files, ExistenceMeansAFileNotAFolder) {
  TempDir dir;
  dir.Write("prog.obj", "x");
  ASSERT_TRUE(::CreateDirectoryA(dir.File("folder.obj").c_str(), nullptr));
  EXPECT_TRUE(platform::FileExists(dir.File("prog.obj")));
  EXPECT_FALSE(platform::FileExists(dir.File("folder.obj")));
  EXPECT_FALSE(platform::FileExists(dir.File("missing.obj")));
  EXPECT_FALSE(platform::FileExists(""));
}

TEST(Win32Files, PathDelimitersAreBackslashAndColonOnly) {
  EXPECT_TRUE(platform::IsPathDelimiter('\\'));
  EXPECT_TRUE(platform::IsPathDelimiter(':'));
  EXPECT_FALSE(platform::IsPathDelimiter('/'));
  EXPECT_FALSE(platform::IsPathDelimiter('.'));
}

TEST(Win32Files, ExecutablePathAndCurrentDirectory) {
  const std::string exe = platform::ExecutablePath();
  // 14 is the length of "unit_tests.exe", the shortest path that could pass the name check below.
  ASSERT_GE(exe.size(), 14u);
  std::string name = exe.substr(exe.find_last_of('\\') + 1);
  // File names on Windows ignore case, so the path may be spelled differently from the name
  // expected here.
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  EXPECT_EQ(name, "unit_tests.exe");
  EXPECT_TRUE(platform::FileExists(exe));

  const std::string before = platform::CurrentDirectory();
  TempDir dir;
  dir.Write("here.obj", "x");
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.path()));
  EXPECT_TRUE(platform::FileExists("here.obj"));
  EXPECT_FALSE(platform::SetCurrentDirectory(dir.File("missing")));
  // Goes back before dir leaves its scope, because Windows does not remove a directory that is the
  // current one of a process.
  ASSERT_TRUE(platform::SetCurrentDirectory(before));
  EXPECT_EQ(platform::CurrentDirectory(), before);
}

TEST(Win32Files, ReadsHeadAndTail) {
  TempDir dir;
  const std::string bytes = Pattern(19392 + 500);
  dir.Write("tool.exe", bytes);
  dir.Write("short.obj", bytes.substr(0, 100));

  struct Case {
    const char* file;
    bool fromEnd;
    std::size_t count;
    bool opened, complete;
    std::string expected;
  };
  // The long file has 19892 bytes, so its last 19392 start at offset 500. A file shorter than the
  // count is opened but not complete: the head read still returns the 100 bytes there are, while
  // the tail read returns none. A missing file differs from it only in the opened flag.
  const Case cases[] = {
      {"tool.exe", false, 19392, true, true, bytes.substr(0, 19392)},
      {"tool.exe", true, 19392, true, true, bytes.substr(500)},
      {"short.obj", false, 19392, true, false, bytes.substr(0, 100)},
      {"short.obj", true, 19392, true, false, ""},
      {"missing.obj", false, 19392, false, false, ""},
      {"missing.obj", true, 19392, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fromEnd ? " tail" : " head"));
    const platform::FileRead r = c.fromEnd ? platform::ReadFileTail(dir.File(c.file), c.count)
                                           : platform::ReadFileHead(dir.File(c.file), c.count);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.expected);
  }
}

TEST(Win32Files, ReadsTheRunningExecutable) {
  // The file is in use as the running program, and reading it must work all the same.
  const platform::FileRead r = platform::ReadFileTail(platform::ExecutablePath(), 19392);
  EXPECT_TRUE(r.opened);
  EXPECT_TRUE(r.complete);
}

TEST(Win32Clock, TicksInWholeMillisecondsAndKeepsTime) {
  // The smallest step seen over a few changes is the counter's resolution.
  std::uint32_t smallest = 0xFFFFFFFFu;
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t t0 = platform::TickCount();
    std::uint32_t t1 = t0;
    while (t1 == t0) t1 = platform::TickCount();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFF to 1 it gives 2.
    smallest = std::min(smallest, t1 - t0);
  }
  // A counter that advances in steps of 10 to 16 ms, as GetTickCount commonly does, would fail
  // here.
  EXPECT_LE(smallest, 2u);

  const std::uint32_t start = platform::TickCount();
  platform::SleepMs(50);
  // A little less than the 50 ms asked for, to allow for rounding in the sleep and the counter.
  EXPECT_GE(platform::TickCount() - start, 45u);
}

TEST(Win32LastError, IsTheThreadsCode) {
  platform::SetLastError(109);
  EXPECT_EQ(platform::GetLastError(), 109u);
  // The platform functions must use the system's own value for the thread and not a copy beside
  // it.
  EXPECT_EQ(::GetLastError(), 109u);
  platform::SetLastError(0);
  EXPECT_EQ(platform::GetLastError(), 0u);
}

namespace {

DWORD InheritFlag(platform::Handle h) {
  // Stays 0 if the query fails, so a handle that cannot be queried reads as not inheritable.
  DWORD flags = 0;
  ::GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags);
  return flags & HANDLE_FLAG_INHERIT;
}

}  // namespace

TEST(Win32Pipes, OnlyTheChildsEndIsInheritable) {
  struct Case {
    bool inheritRead, inheritWrite;
  };
  // One case for each direction. An end that a child inherits without need would stay open in it
  // and keep the other side from seeing the pipe break.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    platform::Handle r = platform::kInvalidHandle, w = platform::kInvalidHandle;
    ASSERT_TRUE(platform::CreatePipe(r, w, 1025, c.inheritRead, c.inheritWrite));
    EXPECT_EQ(InheritFlag(r) != 0, c.inheritRead);
    EXPECT_EQ(InheritFlag(w) != 0, c.inheritWrite);
    platform::CloseHandle(r);
    platform::CloseHandle(w);
  }
}

TEST(Win32Pipes, ReadAfterTheWriterClosedIsABrokenPipe) {
  platform::Handle r = platform::kInvalidHandle, w = platform::kInvalidHandle;
  ASSERT_TRUE(platform::CreatePipe(r, w, 1025, false, false));
  ASSERT_TRUE(platform::WriteFile(w, "/NoPrompts x.obj", 16));
  char buffer[1025];
  std::size_t got = 0;
  ASSERT_TRUE(platform::ReadFile(r, buffer, 1024, got));
  EXPECT_EQ(std::string(buffer, got), "/NoPrompts x.obj");
  platform::CloseHandle(w);
  // With the last write end closed and the data already taken, the read fails with the broken pipe
  // code; it does not succeed with zero bytes.
  EXPECT_FALSE(platform::ReadFile(r, buffer, 1024, got));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
  platform::CloseHandle(r);
}

// The master program runs on the pipes with the start-up record of pipe mode, and
// its pipes break when the tool lets go of its ends.
TEST(Win32Processes, StartsAMasterProgramOnTwoPipes) {
  TempDir dir;
  // The script and the variable naming its folder must be in place before the start, since a child
  // process receives its environment when it is created.
  dir.Write("pipe-script.txt", "handles\nsend /GetInfo prog.obj\nawait\nclose\ndrain\n");
  ::SetEnvironmentVariableA("PIPE_MASTER_DIR", dir.path().c_str());

  platform::Handle commandRead, commandWrite, statusRead, statusWrite;
  // On the command pipe the child writes and this side reads; the status pipe runs the other way.
  // Only the child's end of each is inheritable.
  ASSERT_TRUE(platform::CreatePipe(commandRead, commandWrite, 1025, false, true));
  ASSERT_TRUE(platform::CreatePipe(statusRead, statusWrite, 1025, true, false));
  const std::string master = Folder(platform::ExecutablePath()) + PIPE_MASTER_BIN;
  ASSERT_TRUE(platform::StartProcess(master, statusRead, commandWrite));
  // Drops this side's copies of the ends given to the child. With commandWrite still open here,
  // the later read would wait forever and not see the pipe break.
  platform::CloseHandle(commandWrite);
  platform::CloseHandle(statusRead);

  char buffer[1025];
  std::size_t got = 0;
  ASSERT_TRUE(platform::ReadFile(commandRead, buffer, 1024, got));
  EXPECT_EQ(std::string(buffer, got), "/GetInfo prog.obj");
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the E of ERR is one.
  const std::string line =
      "\x01"
      "ERR:011-File not found: 'prog.obj'.\r\n\x04";
  ASSERT_TRUE(platform::WriteFile(statusWrite, line.data(), line.size()));
  // The master closes its output after its last command.
  EXPECT_FALSE(platform::ReadFile(commandRead, buffer, 1024, got));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
  platform::CloseHandle(commandRead);
  // Closing the last write end is what gives the master the end of its input, and only after that
  // does the script finish.
  platform::CloseHandle(statusWrite);

  // Waits up to about 30 seconds (600 times 50 ms) for the file the master leaves when it is done.
  for (int i = 0; i < 600 && !platform::FileExists(dir.File("pipe-done")); ++i)
    platform::SleepMs(50);
  ASSERT_TRUE(platform::FileExists(dir.File("pipe-done")))
      << "the master program never saw its input end";
  // The bytes must arrive unchanged, control characters included, with the end of input seen right
  // after them.
  EXPECT_EQ(ReadAll(dir.File("pipe-received.bin")), line + "<EOF>");
  EXPECT_EQ(ReadAll(dir.File("pipe-handles.txt")), "stdin=pipe stdout=pipe stderr=none\n");
  ::SetEnvironmentVariableA("PIPE_MASTER_DIR", nullptr);
}

TEST(Win32Processes, AProgramThatDoesNotExistIsNotStarted) {
  platform::Handle r, w;
  // Both ends can be inherited, so the two failures below come from the program: one name does not
  // exist, the other file is not an executable. The handles remain the caller's to close after a
  // failed start.
  ASSERT_TRUE(platform::CreatePipe(r, w, 1025, true, true));
  EXPECT_FALSE(platform::StartProcess("no-such-master.exe", r, w));
  TempDir dir;
  dir.Write("master.exe", "not a program");
  EXPECT_FALSE(platform::StartProcess(dir.File("master.exe"), r, w));
  platform::CloseHandle(r);
  platform::CloseHandle(w);
}
