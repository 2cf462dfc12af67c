/*
 * Checks the command-line parser, from its tables up to whole parses. The fixture makes a folder
 * of sample files the current directory, and its Parse helper turns each outcome into one string,
 * so a table of cases can compare faults and settings alike. A scripted GUI records messages,
 * which shows whether help was displayed. The later tests need no files: they pin the switch and
 * mode-flag tables, the help text and the path splitting.
 */
#include "run/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_driver.h"
#include "platform/platform.h"
#include "state/program.h"
#include "support/output_file.h"
#include "support/process.h"
#include "support/scripted_gui.h"

namespace {

const std::vector<std::string> kFourPorts = {"COM1", "COM2", "COM3", "COM4"};

// A folder with the files the cases name, made the current directory for the test.
class ArgumentsTest : public testing::Test {
 protected:
  // Each sample serves a lookup rule: "prog" is found as prog.obj, "plain" is found just as given,
  // boss.exe is for /Pipe, "folder" is a directory and so no match, and the dot in me.v2 must not
  // pass for the start of a file extension.
  void SetUp() override {
    previous_ = platform::CurrentDirectory();
    dir_.Write("prog.obj", "x");
    dir_.Write("plain", "x");
    dir_.Write("boss.exe", "x");
    std::filesystem::create_directory(dir_.File("folder"));
    std::filesystem::create_directory(dir_.File("me.v2"));
    dir_.Write("me.v2/prog.obj", "x");
    ASSERT_TRUE(platform::SetCurrentDirectory(dir_.path()));
  }
  // Runs before dir_ is destroyed, so the process has left the folder by then; Windows refuses to
  // remove a directory that is some process's current one.
  void TearDown() override { platform::SetCurrentDirectory(previous_); }

  // Runs the parse; returns "" or "<exception class>:<message>".
  std::string Parse(Program& program, const std::vector<std::string>& words) {
    program.ArgList = words;
    try {
      ParseArguments(program);
      return "";
    } catch (const EInvalidSwitch& e) {
      return std::string("EInvalidSwitch:") + e.what();
    } catch (const EDuplicateSwitch& e) {
      return std::string("EDuplicateSwitch:") + e.what();
    } catch (const EUnavailableSwitch& e) {
      return std::string("EUnavailableSwitch:") + e.what();
    } catch (const EDuplicateFileName& e) {
      return std::string("EDuplicateFileName:") + e.what();
    } catch (const EMissingParameter& e) {
      return std::string("EMissingParameter:") + e.what();
    } catch (const EFileNotFound& e) {
      return std::string("EFileNotFound:") + e.what();
    } catch (const EHelp& e) {
      return std::string("EHelp:") + e.what();
    }
  }

  testing_support::TempDir dir_;
  std::string previous_;
  testing_support::ScriptedGui gui_;
};

// One command line and what it must lead to. The defaults are the outcome of an empty command
// line, so a case names only what differs; designated initializers must keep the order of the
// fields.
struct ParseCase {
  std::vector<std::string> words{};
  std::string fault{};  // "" when the parse succeeds; the settings below are then checked
  std::uint16_t modeFlags = 0;
  std::string port = "AUTO";
  std::string file{};
  std::vector<std::string> portList = kFourPorts;
  bool pipeActive = false;
  bool hasOutput = true;
};

// ModeFlags follows from the words seen: /NoPrompts, /Updates, /Com3 and a file set the bits 0x04,
// 0x08, 0x01 and 0x40, together 0x4D, which ModeFlagTable maps to 0x9A.
TEST_F(ArgumentsTest, ParsesEveryRuleOfTheCommandLine) {
  // On POSIX this begins with "/", the same character that opens a switch, so the cases built on
  // it check that a path is told from a switch.
  const std::string abs = dir_.path();
  // The folder separator of this OS ("/" here, "\\" on Windows).
  const std::string sep = platform::SlashIsPathDelimiter() ? "/" : "\\";
  // Words are taken from left to right and the first fault ends the parse: {"/Pipe", "boss"} looks
  // for boss.exe, while {"boss", "/Pipe"} has already failed on boss.obj. A port number may have a
  // leading zero or "Port" before it but must lie in 1 to 99; 4294967297, which is 1 modulo 2^32,
  // is refused too. That /Updates needs /NoPrompts is settled after the last word, since either
  // order passes.
  const std::vector<ParseCase> cases = {
      {.words = {}},
      {.words = {"prog.obj"}, .file = "prog.obj"},
      {.words = {"prog"}, .file = "prog.obj"},
      {.words = {"plain"}, .file = "plain"},
      {.words = {"/noinfo", "prog"}, .modeFlags = 0x84, .file = "prog.obj"},
      {.words = {"/NOINFO"}, .modeFlags = 0x04},
      {.words = {"/NoInfo"}, .modeFlags = 0x04},
      {.words = {"/Com2"}, .modeFlags = 0x02, .port = "COM2"},
      {.words = {"/Com7"},
       .modeFlags = 0x02,
       .port = "COM7",
       .portList = {"COM1", "COM2", "COM3", "COM4", "COM7"}},
      {.words = {"/com07"},
       .modeFlags = 0x02,
       .port = "COM7",
       .portList = {"COM1", "COM2", "COM3", "COM4", "COM7"}},
      {.words = {"/ComPort3"}, .modeFlags = 0x02, .port = "COM3"},
      {.words = {"/COM99"},
       .modeFlags = 0x02,
       .port = "COM99",
       .portList = {"COM1", "COM2", "COM3", "COM4", "COM99"}},
      {.words = {"/Com0"}, .fault = "EInvalidSwitch:/Com0"},
      {.words = {"/Com100"}, .fault = "EInvalidSwitch:/Com100"},
      {.words = {"/Com"}, .fault = "EInvalidSwitch:/Com"},
      {.words = {"/Comfort"}, .fault = "EInvalidSwitch:/Comfort"},
      {.words = {"/Com4294967297"}, .fault = "EInvalidSwitch:/Com4294967297"},
      {.words = {"/Com-3"}, .fault = "EInvalidSwitch:/Com-3"},
      {.words = {"/NoPrompts", "/Updates"}, .modeFlags = 0x18},
      {.words = {"/Updates", "/NoPrompts"}, .modeFlags = 0x18},
      {.words = {"/NoPrompts", "/Updates", "/Com3", "prog"},
       .modeFlags = 0x9A,
       .port = "COM3",
       .file = "prog.obj"},
      {.words = {"/Updates"},
       .fault = "EMissingParameter:/Updates switch requires /NoPrompts switch."},
      {.words = {"/Updates"},
       .fault = "EMissingParameter:/Updates switch requires /NoPrompts switch.",
       .hasOutput = false},
      {.words = {"/NoInfo", "/NoPrompts"}, .fault = "EDuplicateSwitch:/NoPrompts"},
      {.words = {"/NoPrompts", "/NoInfo"}, .fault = "EDuplicateSwitch:/NoInfo"},
      {.words = {"/NoInfo", "/noinfo"}, .fault = "EDuplicateSwitch:/noinfo"},
      {.words = {"/GetInfo", "/Com2"}, .fault = "EDuplicateSwitch:/Com2"},
      {.words = {"/Com2", "/GetInfo"}, .fault = "EDuplicateSwitch:/GetInfo"},
      // Within a word the conflict is found before the port number.
      {.words = {"/Com2", "/Com0"}, .fault = "EDuplicateSwitch:/Com0"},
      {.words = {"/GetInfo", "prog"}, .modeFlags = 0xA0, .file = "prog.obj"},
      {.words = {"/Pipe"}, .fault = "EMissingParameter:/Pipe switch requires master_file option."},
      {.words = {"/Pipe", "boss"}, .modeFlags = 0xC0, .file = "boss.exe"},
      {.words = {"boss", "/Pipe"}, .fault = "EFileNotFound:'boss.obj'."},
      {.words = {"prog.bin"}, .fault = "EFileNotFound:'prog.bin'."},
      {.words = {"folder"}, .fault = "EFileNotFound:'folder.obj'."},
      {.words = {"prog.obj", "plain"}, .fault = "EDuplicateFileName:plain"},
      {.words = {"/Bogus", "/?"}, .fault = "EInvalidSwitch:/Bogus"},
      {.words = {"/?", "/Bogus"}, .fault = "EHelp:"},
      {.words = {"/HELP"}, .fault = "EHelp:"},
      {.words = {"/"}, .fault = "EInvalidSwitch:/"},
      {.words = {"/HelpMe"}, .fault = "EInvalidSwitch:/HelpMe"},
      {.words = {"/NoInfo\r\n"}, .fault = "EInvalidSwitch:/NoInfo\r\n"},
      // Pipe mode: help and a second pipe are not available.
      {.words = {"/?"}, .fault = "EUnavailableSwitch:/Help", .pipeActive = true},
      {.words = {"/help"}, .fault = "EUnavailableSwitch:/Help", .pipeActive = true},
      {.words = {"/Pipe", "boss"}, .fault = "EUnavailableSwitch:/Pipe", .pipeActive = true},
      {.words = {"/Pipe", "nothing"}, .fault = "EFileNotFound:'nothing.exe'.", .pipeActive = true},
      // Without an output handle.
      {.words = {"/NoPrompts"},
       .fault = "EMissingParameter:/NoPrompts switch requires redirection to an output file.",
       .hasOutput = false},
      {.words = {"/GetInfo"},
       .fault = "EMissingParameter:/GetInfo switch requires redirection to an output file.",
       .hasOutput = false},
      // An empty word names nothing.
      {.words = {"/NoPrompts", ""}, .modeFlags = 0x08},
      {.words = {"", "prog"}, .file = "prog.obj"},
      // "/" separates folders here: absolute paths are file names.
      {.words = {abs + "/prog.obj"}, .file = abs + "/prog.obj"},
      {.words = {"/NoPrompts", abs + "/missing"},
       .fault = "EFileNotFound:'" + abs + "/missing.obj'."},
      {.words = {abs + sep + "me.v2" + sep + "prog"},
       .file = abs + sep + "me.v2" + sep + "prog.obj"},
      {.words = {"me.v2" + sep + "prog"}, .file = "me.v2" + sep + "prog.obj"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& w : c.words) name += "[" + testing_support::Visible(w) + "]";
    SCOPED_TRACE(name + (c.pipeActive ? " in pipe mode" : "") +
                 (c.hasOutput ? "" : " without output"));
    // The GUI is shared by all cases, so the events of an earlier one must go; the Program is new
    // for each case and carries nothing over.
    gui_.events.clear();
    Program program(gui_, gui_, platform::SystemCommDriver());
    program.PipeActive = c.pipeActive;
    program.WriteHandle = c.hasOutput ? 1 : platform::kInvalidHandle;
    EXPECT_EQ(Parse(program, c.words), c.fault);
    if (c.fault.empty()) {
      EXPECT_EQ(program.ModeFlags, c.modeFlags);
      EXPECT_EQ(program.RequestedPort, c.port);
      EXPECT_EQ(program.ObjectFileName, c.file);
      EXPECT_EQ(program.PortList, c.portList);
    }
    EXPECT_EQ(gui_.events.size(), c.fault == "EHelp:" ? 1u : 0u);
  }
}

// A relative name is found in the working directory; where that comes first (POSIX),
// a name not found there is looked for beside the executable next.
TEST_F(ArgumentsTest, RelativeNameNotInTheWorkingDirectoryIsLookedForBesideTheExecutable) {
  const std::string exeFolder = FolderPart(platform::ExecutablePath());
  const std::string name = "beside-" + FileNamePart(dir_.path());
  testing_support::TempDir unused;
  const std::string besidePath = exeFolder + name + ".obj";
  {
    std::FILE* f = std::fopen(besidePath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  Program program(gui_, gui_, platform::SystemCommDriver());
  program.WriteHandle = 1;
  // The fallback yields the full path beside the executable. Where the working directory does not
  // come first, the file is there too, but the parse still reports the name as missing.
  if (platform::WorkingDirectoryFirst()) {
    EXPECT_EQ(Parse(program, {name}), "");
    EXPECT_EQ(program.ObjectFileName, besidePath);
  } else {
    EXPECT_EQ(Parse(program, {name}), "EFileNotFound:'" + name + ".obj'.");
  }
  // The working directory's file comes first.
  dir_.Write(name + ".obj", "x");
  // The same Program serves again, since a parse starts from cleared settings. The name now comes
  // back relative, with .obj added, although the file beside the executable still exists.
  EXPECT_EQ(Parse(program, {name}), "");
  EXPECT_EQ(program.ObjectFileName, name + ".obj");
  // The checks above are EXPECTs, so a mismatch does not skip this removal and leave the file
  // beside the executable.
  std::remove(besidePath.c_str());
}

// "--help" is "/Help" and "--version" the version line where the system takes long
// options; elsewhere, and in any other spelling, they are file names.
TEST_F(ArgumentsTest, LongOptionsWhereTheSystemTakesThem) {
  const bool taken = platform::LongOptions();
  struct Case {
    std::vector<std::string> words;
    bool pipeActive;
    std::string fault, written, event;
  };
  const std::string version = VersionText() + "\n";
  // Help goes to the GUI and the version to the output handle, yet both end the parse with EHelp,
  // so a /Bogus after them is not reached. Unlike /HELP, the long spelling is matched with its
  // case: --HELP becomes the file name --HELP.obj. In pipe mode the refusal names /Help for
  // --help, but --version by its own name.
  const std::vector<Case> cases =
      taken ? std::vector<Case>{
                  {{"--help"}, false, "EHelp:", "", "message:"},
                  {{"/NoPrompts", "--help", "/Bogus"}, false, "EHelp:", "", "message:"},
                  {{"--version"}, false, "EHelp:", version, ""},
                  {{"prog", "--version", "/Bogus"}, false, "EHelp:", version, ""},
                  {{"--help"}, true, "EUnavailableSwitch:/Help", "", ""},
                  {{"--version"}, true, "EUnavailableSwitch:--version", "", ""},
                  {{"--HELP"}, false, "EFileNotFound:'--HELP.obj'.", "", ""},
                  {{"-version"}, false, "EFileNotFound:'-version.obj'.", "", ""},
              }
            : std::vector<Case>{
                  {{"--help"}, false, "EFileNotFound:'--help.obj'.", "", ""},
                  {{"--version"}, false, "EFileNotFound:'--version.obj'.", "", ""},
              };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + (c.pipeActive ? " in pipe mode" : ""));
    testing_support::OutputFile out;
    gui_.events.clear();
    Program program(gui_, gui_, platform::SystemCommDriver());
    program.PipeActive = c.pipeActive;
    program.WriteHandle = out.handle();
    EXPECT_EQ(Parse(program, c.words), c.fault);
    out.Close();
    EXPECT_EQ(out.Contents(), c.written);
    EXPECT_EQ(gui_.events.size(), c.event.empty() ? 0u : 1u);
    if (!c.event.empty() && !gui_.events.empty()) {
      EXPECT_EQ(gui_.events.front().rfind(c.event, 0), 0u);
    }
  }
}

TEST_F(ArgumentsTest, FaultKeepsTheSettingsReachedSoFar) {
  Program program(gui_, gui_, platform::SystemCommDriver());
  program.WriteHandle = 1;
  EXPECT_EQ(Parse(program, {"/Com5", "prog", "/Bogus", "/NoInfo"}), "EInvalidSwitch:/Bogus");
  // /Com5 sets 0x01 and the file 0x40. /NoInfo comes after the fault, so its 0x02 is missing, and
  // ModeFlags is still 0 where 0x41 would have given 0x82.
  EXPECT_EQ(program.SwitchBits, 0x41);
  EXPECT_EQ(program.RequestedPort, "COM5");
  EXPECT_EQ(program.ObjectFileName, "prog.obj");
  EXPECT_EQ(program.ModeFlags, 0);
}

TEST_F(ArgumentsTest, EachParseStartsAfreshButAddedPortsStay) {
  Program program(gui_, gui_, platform::SystemCommDriver());
  program.WriteHandle = 1;
  // A parse does not reset PortList, so this lower-case entry stays, and the later /Com9 must
  // match it without adding a second one.
  program.PortList.push_back("com9");
  EXPECT_EQ(Parse(program, {"/Com7", "/NoInfo", "prog"}), "");
  EXPECT_EQ(Parse(program, {"/COM7"}), "");
  EXPECT_EQ(Parse(program, {"/Com9"}), "");  // listed already, in another case
  EXPECT_EQ(program.PortList,
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "com9", "COM7"}));
  EXPECT_EQ(Parse(program, {}), "");
  EXPECT_EQ(program.ModeFlags, 0);
  EXPECT_EQ(program.SwitchBits, 0);
  EXPECT_EQ(program.RequestedPort, "AUTO");
  EXPECT_EQ(program.ObjectFileName, "");
}

// For a permitted combination the flags are the low six bits shifted left by one, plus 0x80 when
// the file bit 0x40 comes with another bit: 0x4D gives 0x1A + 0x80 = 0x9A. A file alone gives 0.
TEST(ModeFlagTable, PermitsExactlyTheListedCombinations) {
  // Being listed here does not make a command line valid: 0x08 (/Updates alone) and 0x20 (/Pipe
  // alone) have flags, but the parse refuses them with EMissingParameter.
  const std::vector<std::pair<int, int>> permitted = {
      {0x00, 0x00}, {0x01, 0x02}, {0x02, 0x04}, {0x03, 0x06}, {0x04, 0x08}, {0x05, 0x0A},
      {0x08, 0x10}, {0x09, 0x12}, {0x0C, 0x18}, {0x0D, 0x1A}, {0x10, 0x20}, {0x20, 0x40},
      {0x40, 0x00}, {0x41, 0x82}, {0x42, 0x84}, {0x43, 0x86}, {0x44, 0x88}, {0x45, 0x8A},
      {0x48, 0x90}, {0x49, 0x92}, {0x4C, 0x98}, {0x4D, 0x9A}, {0x50, 0xA0}, {0x60, 0xC0}};
  // All values of the seven switch bits are tried. A combination that is not permitted gives 0,
  // such as 0x06 for /NoInfo with /NoPrompts, but so do the permitted 0x00 and 0x40; a result of 0
  // alone does not tell them apart.
  for (int bits = 0; bits < 128; ++bits) {
    int expected = 0;
    for (const auto& [b, flags] : permitted) {
      if (b == bits) expected = flags;
    }
    EXPECT_EQ(ModeFlagTable(static_cast<std::uint8_t>(bits)), expected) << "bits " << bits;
  }
}

// The keyword cells are twelve characters wide, and the number of a cell is the index into
// SwitchTable: /NOINFO starts at character 24, so it is entry 2. Moving a keyword means moving its
// entry.
TEST(SwitchTables, KeywordCellsAndEntries) {
  EXPECT_EQ(SwitchKeywords(),
            "|          ||/COM|      |/NOINFO|   |/NOPROMPTS||/UPDATES|  |/GETINFO|  |/PIPE|     "
            "|ObjMstFile||/?|        |/HELP|     |");
  // The low byte is the bit a word sets, the high byte the bits it conflicts with. /COM is 0x3101:
  // it sets 0x01 and cannot follow 0x01, 0x10 or 0x20, that is itself, /GetInfo or /Pipe. The two
  // help words set no bit.
  const std::uint16_t entries[] = {0x0000, 0x3101, 0x3E02, 0x3604, 0x3A08,
                                   0x3F10, 0x3F20, 0x4040, 0x0000, 0x0000};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SwitchTable(i), entries[i]) << "index " << i;
}

// Splits at CR LF pairs only. What follows the last pair is kept even when empty, so n pairs give
// n + 1 lines and an empty text gives one.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(HelpText, NamesTheExecutableInTwentySixLines) {
  const std::vector<std::string> lines = SplitCrLf(HelpText("Downloader.exe"));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "Downloads an object code file into a compatible microcontroller.");
  EXPECT_EQ(lines[1], std::string(78, '_'));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Downloader.exe  {/Com#}  {/NoInfo}  {object_file}  {> output_file}");
  EXPECT_EQ(lines[4], "Downloader.exe {/Com#} /NoPrompts {/Updates} {object_file} > output_file");
  EXPECT_EQ(lines[5], "Downloader.exe  /Pipe  master_file");
  EXPECT_EQ(lines[6], "Downloader.exe  /Help");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[11],
            "/Com#\t\t- Specifies COM port (serial port) to download to.  # is a valid com port "
            "number.");
  EXPECT_EQ(lines[12], "\t\t  NOTE: must be one word, ie: Com2 indicates COM port 2.");
  EXPECT_EQ(lines[14], "/NoPrompts\t- No screen prompts at all.");
  EXPECT_EQ(lines[17],
            "/Updates\t- Provides program slot number (if applicable) and "
            "download-percentage-complete");
  EXPECT_EQ(lines[24], "\t\t  master program breaks pipe.");
  EXPECT_EQ(lines[25], "/Help\t\t- Displays this message. /? is equivelant.");
}

TEST(HelpText, ShowHelpNamesTheRunningExecutableAndEndsTheParse) {
  testing_support::ScriptedGui gui;
  Program program(gui, gui, platform::SystemCommDriver());
  EXPECT_THROW(ShowHelp(program), EHelp);
  ASSERT_EQ(gui.events.size(), 1u);
  EXPECT_EQ(gui.events[0], "message:" + HelpText(FileNamePart(platform::ExecutablePath())));
  // The comparison above takes its file name from FileNamePart and ExecutablePath; this literal
  // pins what they must yield here, and has to change if the test program is renamed.
  const std::string exe = platform::SlashIsPathDelimiter() ? "unit_tests" : "unit_tests.exe";
  EXPECT_NE(gui.events[0].find(exe + "  /Help"), std::string::npos);
}

// The folder keeps its delimiter, so the two parts joined give back the path. Backslash and colon
// split on every system, "/" only where it is a delimiter.
TEST(PathParts, SplitAtTheLastFolderDelimiter) {
  if (platform::SlashIsPathDelimiter()) {
    EXPECT_EQ(FolderPart("/opt/tool/downloader"), "/opt/tool/");
    EXPECT_EQ(FileNamePart("/opt/tool/downloader"), "downloader");
  } else {
    EXPECT_EQ(FolderPart("/opt/tool/downloader"), "");
    EXPECT_EQ(FileNamePart("/opt/tool/downloader"), "/opt/tool/downloader");
  }
  EXPECT_EQ(FolderPart("C:\\Tools\\Downloader.exe"), "C:\\Tools\\");
  EXPECT_EQ(FileNamePart("C:Downloader.exe"), "Downloader.exe");
  EXPECT_EQ(FolderPart("downloader"), "");
  EXPECT_EQ(FileNamePart("downloader"), "downloader");
}

}  // namespace
