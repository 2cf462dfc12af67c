// The command line: collecting the words, the switch tables and ParseArguments.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/status_catalogue.h"
#include "state/mode_flags.h"

struct Program;

// Command-line faults, each carrying only its message.
#define DOWNLOADER_EXCEPTION(Name)                                             \
  class Name : public std::runtime_error {                                     \
   public:                                                                     \
    explicit Name(const std::string& message) : std::runtime_error(message) {} \
  }
DOWNLOADER_EXCEPTION(EInvalidSwitch);
DOWNLOADER_EXCEPTION(EDuplicateSwitch);
DOWNLOADER_EXCEPTION(EUnavailableSwitch);
DOWNLOADER_EXCEPTION(EDuplicateFileName);
DOWNLOADER_EXCEPTION(EMissingParameter);
DOWNLOADER_EXCEPTION(EHelp);
#undef DOWNLOADER_EXCEPTION

// A file that is not there; the message is the name quoted, as the 011 line holds it.
class EFileNotFound : public std::runtime_error {
 public:
  explicit EFileNotFound(const std::string& fileName)
      : std::runtime_error("'" + fileName + "'."), name(fileName) {}
  std::string name;
};

// The pipes or the master program could not be had: 006 or 007.
class EPipeCreation : public std::runtime_error {
 public:
  explicit EPipeCreation(report::Status failure)
      : std::runtime_error(report::StatusText(failure)), status(failure) {}
  report::Status status;
};

// ArgList := the process's arguments 1..n as the platform split them.
void CollectCommandLine(Program& program, const std::vector<std::string>& arguments);
void ParseArguments(Program& program);
[[noreturn]] void ShowHelp(Program& program);
// "--version" where long options are taken: the version line on the output handle (no
// status line), then the parse ends as after the help. "Downloader " + the version.
[[noreturn]] void ShowVersion(Program& program);
std::string VersionText();

// The switch tables: the keyword text and the (conflict mask << 8 | switch bit) entries.
std::string_view SwitchKeywords();
std::uint16_t SwitchTable(int index);

// Path pieces by this OS's folder delimiters: the folder with its last delimiter, and
// the name after it.
std::string FolderPart(const std::string& path);
std::string FileNamePart(const std::string& path);

// The help text for an executable of the given file name: 26 lines joined by CR LF.
std::string HelpText(const std::string& exe);
