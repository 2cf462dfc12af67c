// The OS services the tool takes from the system. Declared here, implemented once per
// OS in platform/<os>/. Nothing in this header includes an OS header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A file, pipe or console handle. kInvalidHandle (all bits set) means "none".
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

inline constexpr std::uint32_t kErrorBrokenPipe = 109;

// GetStdHandle. On POSIX a descriptor that is closed counts as no handle.
Handle StdInput();
Handle StdOutput();
Handle StdError();

// One synchronous write of all `count` bytes; false when the system refused it.
// A write to a pipe whose reader has gone fails quietly (it never kills the process).
bool WriteFile(Handle h, const void* data, std::size_t count);
// One synchronous read of at most `count` bytes. False on failure (end of a pipe
// whose writer has gone is a failure with kErrorBrokenPipe on Windows; a read of zero
// bytes on POSIX is returned as success with `got` 0, the caller decides).
bool ReadFile(Handle h, void* data, std::size_t count, std::size_t& got);
void CloseHandle(Handle h);

// The thread's last-error code (SetLastError / GetLastError).
void SetLastError(std::uint32_t code);
std::uint32_t GetLastError();

// Files.
std::string ExecutablePath();  // full path of the running executable
bool SetCurrentDirectory(const std::string& dir);
std::string CurrentDirectory();
bool FileExists(const std::string& name);  // a file, not a folder
bool FolderExists(const std::string& name);
// Path rules of this OS (Windows: "\" and ":"; POSIX: "/" as well).
bool IsPathDelimiter(char c);
// True where "/" separates folders, so that an absolute path begins with the switch
// character: a command-line word that holds a further "/" is then a file name.
bool SlashIsPathDelimiter();
// Where relative file names are looked up. True (POSIX): the caller's working directory
// stays current, and a name not found there is looked for beside the executable. False
// (Windows): the executable's folder is made the current directory at start, so that
// relative names are found there alone.
bool WorkingDirectoryFirst();
// Whether the command line also takes the system's long options "--help" and
// "--version" (POSIX); elsewhere such a word is a file name like any other.
bool LongOptions();

// Reads up to `count` bytes at `offset` from the start (offset >= 0) or, with
// fromEnd, `count` bytes before the end. Returns the bytes read; `opened` tells
// whether the file could be opened at all. Opens for reading only.
struct FileRead {
  bool opened = false;
  bool complete = false;  // all `count` bytes were read
  std::vector<std::uint8_t> bytes;
  std::string reason;  // when not opened: the system's reason, one sentence ending in "."
};
FileRead ReadFileHead(const std::string& path, std::size_t count);
FileRead ReadFileTail(const std::string& path, std::size_t count);

// The regional settings' full weekday names (Sunday first) and month names (January
// first), in the encoding the system shows texts in (Windows: the ANSI code page).
struct CalendarNameSet {
  std::array<std::string, 7> weekdays;
  std::array<std::string, 12> months;
};
CalendarNameSet CalendarNames();

// Milliseconds since some start, wrapping at 2^32 (GetTickCount).
std::uint32_t TickCount();
// Block the calling thread (used only where the tool itself must not spin).
void SleepMs(std::uint32_t ms);
// Blocks the calling thread for `ms` milliseconds and wakes it as close to their end as
// the system can (an absolute deadline on the monotonic clock; a high-resolution
// waitable timer), never earlier. Costs no processor time while it waits.
void PreciseSleep(std::uint32_t ms);

// While armed, a signal that ends the process (Ctrl+C, a kill, a hang-up) first writes
// `output` to `h` and `note` to standard error, after the terminal and the ports have
// been put back, so that a job broken off still ends its output and says why. Each
// text is cut to 2 KiB. Arming again replaces both; nothing is written once disarmed.
// On Windows the tool, a GUI program, gets no console's Ctrl+C: nothing to arm.
void ArmEndingNotice(Handle h, const std::string& output, const std::string& note);
void DisarmEndingNotice();

// Pipe mode: two anonymous pipes and the master program.
// Creates a pipe; `inheritRead`/`inheritWrite` say which end a child may inherit.
bool CreatePipe(Handle& readEnd, Handle& writeEnd, std::uint32_t size, bool inheritRead,
                bool inheritWrite);
// Starts `program` with no arguments, its standard input and output on the given
// handles (standard error: none on Windows, /dev/null on POSIX), the tool's
// environment and current directory. Returns false when it cannot be started.
bool StartProcess(const std::string& program, Handle childStdin, Handle childStdout);
// Whether a successful read of zero bytes from a pipe means its writer has gone (POSIX
// end of file), rather than an empty write that the reader takes as it is (Windows).
bool ZeroByteReadEndsPipe();
// Whether a read from the pipe `h` would return within `ms`: bytes are waiting, or its
// writer has gone.
bool PipeReadable(Handle h, std::uint32_t ms);

}  // namespace platform
