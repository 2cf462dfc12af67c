#include "run/arguments.h"

#include <array>
#include <string_view>

#include "base/base.h"
#include "comm/port_name.h"
#include "gui/gui.h"
#include "platform/platform.h"
#include "report/report.h"
#include "state/mode_flags.h"
#include "state/program.h"
#include "version.h"

namespace {

// Ten cells of twelve characters: "|", a keyword, "|", blanks. A keyword's index is
// the 1-based position of its cell divided by 12.
constexpr std::string_view kSwitchKeywords =
    "|          ||/COM|      |/NOINFO|   |/NOPROMPTS||/UPDATES|  |/GETINFO|  |/PIPE|     "
    "|ObjMstFile||/?|        |/HELP|     |";
// Ten cells of 12 make 120 characters, plus one closing bar. A keyword padded wrongly would shift
// the cells after it and with them their indexes into kSwitchTable.
static_assert(kSwitchKeywords.size() == 121);

constexpr int kIndexCom = 1;
constexpr int kIndexHelpMark = 8;
constexpr int kIndexHelp = 9;

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Searching with both bars makes only a whole keyword match. "|/COM|" is found at 12, and (12 + 1)
// / 12 gives 1; "|/HELP|" at 108 gives 9. Cell 0 is blank, which leaves 0 free to mean not found.
int KeywordIndex(const std::string& keyword) {
  const std::size_t at = kSwitchKeywords.find("|" + keyword + "|");
  if (at == std::string_view::npos) return 0;
  return static_cast<int>((at + 1) / 12);
}

bool IsFolderDelimiter(char c) {
  return c == '\\' || c == ':' || (c == '/' && platform::SlashIsPathDelimiter());
}

// Scans from the end and stops at the first folder delimiter, so a dot in a folder name does not
// count: "C:\v1.2\demo" has no extension.
bool HasExtension(const std::string& name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == '.') return true;
    if (IsFolderDelimiter(name[i - 1])) return false;
  }
  return false;
}

// Where "/" separates folders, an absolute path begins like a switch; one that holds a
// further "/" is taken as a file name.
bool IsSwitchWord(const std::string& word) {
  if (word[0] != '/') return false;
  return !(platform::SlashIsPathDelimiter() && word.find('/', 1) != std::string::npos);
}

void ParseSwitch(Program& program, const std::string& word) {
  const std::string upper = UpperAscii(word);
  int index = KeywordIndex(upper);
  if (index == kIndexHelpMark || index == kIndexHelp) {
    if (program.PipeActive) throw EUnavailableSwitch("/Help");
    ShowHelp(program);
  }
  if (index == 0 && KeywordIndex(upper.substr(0, 4)) == kIndexCom) index = kIndexCom;
  if (index == 0) throw EInvalidSwitch(word);
  const std::uint16_t entry = kSwitchTable[index];
  if (((entry >> 8) & program.SwitchBits) != 0) throw EDuplicateSwitch(word);
  program.SwitchBits = static_cast<std::uint8_t>(program.SwitchBits | (entry & 0xFF));
  if (index == kIndexCom) {
    const std::int32_t n = LeadingNumber(word.substr(4));
    if (n < 1 || n > comm::kLastSwitchComNumber) throw EInvalidSwitch(word);
    program.RequestedPort = comm::ComName(n);
    bool listed = false;
    for (const std::string& port : program.PortList) {
      if (UpperAscii(port) == program.RequestedPort) listed = true;
    }
    if (!listed) program.PortList.push_back(program.RequestedPort);
  }
}

void ParseFileName(Program& program, const std::string& word) {
  if ((program.SwitchBits & kFileBit) != 0) throw EDuplicateFileName(word);
  program.SwitchBits = static_cast<std::uint8_t>(program.SwitchBits | kFileBit);
  // The name as given, then with the default extension when it has none.
  std::vector<std::string> forms = {word};
  if (!HasExtension(word)) {
    // Uses the switches read so far: "/Pipe master" looks for "master" and then "master.exe",
    // while a name placed before /Pipe gets ".obj".
    forms.push_back(word + ((ModeFlagTable(program.SwitchBits) & mfPipe) != 0 ? ".exe" : ".obj"));
  }
  program.ObjectFileName = LocateFile(forms, NextLookupFolder(), platform::FileExists);
  // Names the last form tried, so for "demo" the error shows the name with its default extension.
  if (program.ObjectFileName.empty()) throw EFileNotFound(forms.back());
}

// Runs once all words are read, so a required switch may stand after the one that needs it. The
// first failed rule throws: /Updates alone is told about /NoPrompts, and the missing output file
// is reported once both are given.
void Validate(const Program& program) {
  const std::uint16_t flags = program.ModeFlags;
  const bool noOutput = program.WriteHandle == platform::kInvalidHandle;
  if ((flags & mfUpdates) != 0 && (flags & mfNoPrompts) == 0) {
    throw EMissingParameter("/Updates switch requires /NoPrompts switch.");
  }
  if ((flags & mfNoPrompts) != 0 && noOutput) {
    throw EMissingParameter("/NoPrompts switch requires redirection to an output file.");
  }
  if ((flags & mfGetInfo) != 0 && noOutput) {
    throw EMissingParameter("/GetInfo switch requires redirection to an output file.");
  }
  if ((flags & mfPipe) != 0 && program.PipeActive) throw EUnavailableSwitch("/Pipe");
  if ((flags & mfPipe) != 0 && (flags & mfFile) == 0) {
    throw EMissingParameter("/Pipe switch requires master_file option.");
  }
}

}  // namespace

std::string_view SwitchKeywords() { return kSwitchKeywords; }

std::uint16_t SwitchTable(int index) {
  return index >= 0 && index < static_cast<int>(kSwitchTable.size()) ? kSwitchTable[index] : 0;
}

void CollectCommandLine(Program& program, const std::vector<std::string>& arguments) {
  program.ArgList = arguments;
}

// Resets the results of an earlier parse first. When a word throws, ModeFlags stays 0 while
// SwitchBits keeps what was accepted up to then. Without arguments the defaults stand: port
// "AUTO", no file and no flags.
void ParseArguments(Program& program) {
  program.RequestedPort = "AUTO";
  program.ObjectFileName.clear();
  program.SwitchBits = 0;
  program.ModeFlags = 0;
  if (program.ArgList.empty()) return;
  for (const std::string& word : program.ArgList) {
    // A script's empty variable gives an empty word: it names nothing.
    if (word.empty()) continue;
    if (platform::LongOptions() && word == "--help") {
      // Goes through ParseSwitch so that the refusal in pipe mode applies here too.
      ParseSwitch(program, "/Help");
    } else if (platform::LongOptions() && word == "--version") {
      ShowVersion(program);
    } else if (IsSwitchWord(word)) {
      ParseSwitch(program, word);
    } else {
      ParseFileName(program, word);
    }
  }
  program.ModeFlags = ModeFlagTable(program.SwitchBits);
  Validate(program);
}

// Complements FolderPart: both cut after the last delimiter, so folder plus name gives back the
// path. "C:\a\b.obj" splits into "C:\a\" and "b.obj"; without a delimiter the whole path is the
// name and the folder is empty.
std::string FileNamePart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsFolderDelimiter(path[i - 1])) return path.substr(i);
  }
  return path;
}

std::string FolderPart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsFolderDelimiter(path[i - 1])) return path.substr(0, i);
  }
  return {};
}

std::string HelpText(const std::string& exe) {
  const std::string lines[] = {
      "Downloads an object code file into a compatible microcontroller.",
      std::string(78, '_'),
      "",
      exe + "  {/Com#}  {/NoInfo}  {object_file}  {> output_file}",
      exe + " {/Com#} /NoPrompts {/Updates} {object_file} > output_file",
      exe + "  /Pipe  master_file",
      exe + "  /Help",
      "",
      "object_file\t- Specifies object code file name (.obj).",
      "output_file\t- Specifies text output file name (.txt).",
      "master_file\t- Specifies master executable file name (.exe).",
      "/Com#\t\t- Specifies COM port (serial port) to download to.  # is a valid com port "
      "number.",
      "\t\t  NOTE: must be one word, ie: Com2 indicates COM port 2.",
      "/NoInfo\t\t- No Information screen display.  Program immediately downloads object file.",
      "/NoPrompts\t- No screen prompts at all.",
      "\t\t  This option requires redirection to an output file (> output_file).",
      "\t\t  Object_file parameter is optional only if object code is integrated into program.",
      "/Updates\t- Provides program slot number (if applicable) and download-percentage-complete",
      "\t\t  status updates during download.",
      "/GetInfo\t- Information section of object code file is returned and no download occurs.",
      "\t\t  This option requires redirection to an output file (> output_file).",
      "\t\t  Object_file parameter is optional only if object code is integrated into program.",
      "/Pipe\t\t- Start up master_file program and establish bi-directional communication pipes",
      "\t\t  for master-program-controlled execution.  Program remains open until",
      "\t\t  master program breaks pipe.",
      "/Help\t\t- Displays this message. /? is equivelant.",
  };
  std::string text = lines[0];
  for (std::size_t i = 1; i < std::size(lines); ++i) text += "\r\n" + lines[i];
  return text;
}

std::string VersionText() { return "Downloader " DOWNLOADER_VERSION_TEXT; }

// Never returns normally: it throws EHelp after the line, or EUnavailableSwitch in pipe mode
// before anything is written. Without an output handle it goes straight to EHelp.
void ShowVersion(Program& program) {
  if (program.PipeActive) throw EUnavailableSwitch("--version");
  // As the system's tools do: one line on standard output, then the run ends.
  const std::string line = VersionText() + "\n";
  if (program.WriteHandle != platform::kInvalidHandle) {
    platform::WriteFile(program.WriteHandle, line.data(), line.size());
  }
  throw EHelp("");
}

// Leaves by EHelp once the message box call has returned. The pipe mode check is not made here but
// in ParseSwitch, before the call.
void ShowHelp(Program& program) {
  program.gui.ShowMessageBox(HelpText(FileNamePart(platform::ExecutablePath())));
  throw EHelp("");
}
