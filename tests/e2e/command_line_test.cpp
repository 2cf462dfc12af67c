#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"

using namespace testing_support;

namespace {

// The error dialog as the console shows it on standard error.
std::string Dialog(const std::string& text) {
  return "#" + text.substr(0, 3) + "\r\n" + text.substr(4) + "\n";
}

const std::string kCrLf = "\r\n";
const std::string k001 = "001-Invalid command-line switch: '/Bogus'.";
std::string Duplicate(const std::string& word) {
  return "002-Duplicate or Conflicting command-line switch: '" + word + "'." + kCrLf +
         "This switch either:" + kCrLf + "1) appears more than once, or" + kCrLf +
         "2) is not allowed in combination with the switches appearing before it.";
}

const std::string k005Updates =
    "005-Missing parameter required." + kCrLf + "/Updates switch requires /NoPrompts switch.";

// The help box's text for an executable named mytool.
const std::string kHelp =
    "Downloads an object code file into a compatible microcontroller.\r\n"
    "______________________________________________________________________________\r\n"
    "\r\n"
    "mytool  {/Com#}  {/NoInfo}  {object_file}  {> output_file}\r\n"
    "mytool {/Com#} /NoPrompts {/Updates} {object_file} > output_file\r\n"
    "mytool  /Pipe  master_file\r\n"
    "mytool  /Help\r\n"
    "\r\n"
    "object_file\t- Specifies object code file name (.obj).\r\n"
    "output_file\t- Specifies text output file name (.txt).\r\n"
    "master_file\t- Specifies master executable file name (.exe).\r\n"
    "/Com#\t\t- Specifies COM port (serial port) to download to.  # is a valid com port number.\r\n"
    "\t\t  NOTE: must be one word, ie: Com2 indicates COM port 2.\r\n"
    "/NoInfo\t\t- No Information screen display.  Program immediately downloads object file.\r\n"
    "/NoPrompts\t- No screen prompts at all.\r\n"
    "\t\t  This option requires redirection to an output file (> output_file).\r\n"
    "\t\t  Object_file parameter is optional only if object code is integrated into program.\r\n"
    "/Updates\t- Provides program slot number (if applicable) and download-percentage-complete\r\n"
    "\t\t  status updates during download.\r\n"
    "/GetInfo\t- Information section of object code file is returned and no download occurs.\r\n"
    "\t\t  This option requires redirection to an output file (> output_file).\r\n"
    "\t\t  Object_file parameter is optional only if object code is integrated into program.\r\n"
    "/Pipe\t\t- Start up master_file program and establish bi-directional communication pipes\r\n"
    "\t\t  for master-program-controlled execution.  Program remains open until\r\n"
    "\t\t  master program breaks pipe.\r\n"
    "/Help\t\t- Displays this message. /? is equivelant.";

// The tool as a new user has it: copied into a folder of its own and started from
// another folder.
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    tool_ = toolDir_.File("mytool");
    std::filesystem::copy_file(DOWNLOADER_BIN, tool_);
    std::filesystem::permissions(tool_, std::filesystem::perms::owner_all);
  }

  RunResult Run(const std::vector<std::string>& args,
                RunOptions::Output output = RunOptions::Output::File) {
    std::vector<std::string> argv = {tool_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.output = output;
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  TempDir toolDir_;
  TempDir callerDir_;
  std::string tool_;
};

struct FaultCase {
  std::vector<std::string> args;
  std::string text;  // the status text of the line
  bool dialog;       // the error dialog appears on standard error too
};

TEST_F(CommandLine, EachFaultGivesItsLineAndItsDialogUnlessNoPrompts) {
  const std::string abs = callerDir_.path();
  toolDir_.Write("prog.obj", "x");
  toolDir_.Write("other.obj", "x");
  const std::vector<FaultCase> cases = {
      {{"/Bogus"}, k001, true},
      {{"/NoPrompts", "/Bogus"}, k001, false},
      {{"/Bogus", "/NoPrompts"}, k001, true},
      {{"/Bogus", "/?"}, k001, true},
      {{"/Com0"}, "001-Invalid command-line switch: '/Com0'.", true},
      {{"/NoPrompts", "/Com4294967297"},
       "001-Invalid command-line switch: '/Com4294967297'.",
       false},
      {{"/NoInfo", "/NoInfo"}, Duplicate("/NoInfo"), true},
      {{"/NoPrompts", "/NoInfo"}, Duplicate("/NoInfo"), false},
      {{"prog.obj", "other.obj"},
       "004-Duplicate command-line option: 'other.obj'." + kCrLf +
           "Only one input filename (object_file or master_file) is allowed.",
       true},
      {{"/Updates"}, k005Updates, true},
      {{"/Pipe"},
       "005-Missing parameter required." + kCrLf + "/Pipe switch requires master_file option.",
       true},
      {{"/NoPrompts", "/Updates", "/Pipe"}, Duplicate("/Pipe"), false},
      {{"missing"}, "011-File not found: 'missing.obj'.", true},
      {{"/NoPrompts", "missing.bin"}, "011-File not found: 'missing.bin'.", false},
      {{"/Pipe", "master"}, "011-File not found: 'master.exe'.", true},
      // An absolute path begins with "/" but is a file name.
      {{"/NoPrompts", abs + "/prog"}, "011-File not found: '" + abs + "/prog.obj'.", false},
      {{abs + "/me.v2/prog"}, "011-File not found: '" + abs + "/me.v2/prog.obj'.", true},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Visible(r.out), Visible(Err(c.text)));
    EXPECT_EQ(Visible(r.err), Visible(c.dialog ? Dialog(c.text) : ""));
  }
}

// A relative name is looked up in the caller's working directory first, then beside
// the executable (on Windows beside the executable alone, see the Wine tests).
TEST_F(CommandLine, RelativeNamesAreFoundInTheWorkingDirectoryThenBesideTheExecutable) {
  const auto imageOf = [](const std::string& product) {
    qv::ImagePlan plan;
    plan.product = product;
    const image::ObjectImage image = qv::BuildImage(plan);
    return std::string(image.bytes.begin(), image.bytes.end());
  };
  toolDir_.Write("prog.obj", imageOf("Beside"));
  toolDir_.Write("both.obj", imageOf("Beside"));
  callerDir_.Write("both.obj", imageOf("Here"));
  callerDir_.Write("here.obj", imageOf("Here"));
  std::filesystem::create_directory(callerDir_.File("work"));
  callerDir_.Write("work/sub.obj", imageOf("Here"));
  struct Case {
    std::string word, product;  // product "" : not found
  };
  const std::vector<Case> cases = {
      {"here", "Here"},   {"./here.obj", "Here"}, {"both", "Here"}, {"work/sub.obj", "Here"},
      {"prog", "Beside"}, {"prog.obj", "Beside"}, {"missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const RunResult r = Run({"/GetInfo", c.word});
    EXPECT_EQ(r.exitCode, 0);
    if (c.product.empty()) {
      EXPECT_EQ(Visible(r.out), Visible(Err("011-File not found: '" + c.word + ".obj'.")));
    } else {
      EXPECT_EQ(r.out.rfind("\x01INF:051-COMPANY=Acme PRODUCT=" + c.product + " ", 0), 0u)
          << Visible(r.out);
    }
  }
}

// A script's empty variable names no file: the job runs without one.
TEST_F(CommandLine, EmptyWordNamesNothing) {
  const RunResult r = Run({"/NoPrompts", ""});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Visible(r.out),
            Visible(Err("027-Object code not embedded.  Must specify object code file name.")));
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLine, HelpGoesToStandardErrorWithoutAStatusLine) {
  // "--help" is the system's own word for it.
  for (const std::string word : {"/?", "/Help", "/HELP", "--help"}) {
    SCOPED_TRACE(word);
    const RunResult r = Run({word, "/Bogus"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Visible(r.err), Visible(kHelp + "\n"));
  }
}

// "--version": one line on standard output, as the system's tools give it, and nothing
// else; the words after it are not read. Other words that begin with "-" stay names.
TEST_F(CommandLine, VersionIsOneLineOnStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"/NoPrompts", "--version", "/Bogus"}}) {
    SCOPED_TRACE(args.front());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Downloader [0-9]+\\.[0-9]+\n"))) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const std::string word : {"--Help", "-h", "--versions", "-"}) {
    SCOPED_TRACE(word);
    const RunResult r = Run({"/NoPrompts", word});
    EXPECT_EQ(Visible(r.out), Visible(Err("011-File not found: '" + word + ".obj'.")));
  }
}

TEST_F(CommandLine, NoPromptsAndGetInfoNeedAnOutput) {
  const std::string sentence = "005-Missing parameter required." + kCrLf;
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"/NoPrompts"}, sentence + "/NoPrompts switch requires redirection to an output file."},
      {{"/GetInfo"}, sentence + "/GetInfo switch requires redirection to an output file."},
      // Checked in order: the missing /NoPrompts comes first.
      {{"/Updates"}, k005Updates},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = Run(c.args, RunOptions::Output::Closed);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Visible(r.err), Visible(Dialog(c.text)));
  }
}

// A master program that sends each command, waits for the job's last line, and keeps
// what it received in master.log beside the tool.
const char* const kMaster = R"(#!/usr/bin/python3
import os
received = b''
for command in [b'/NoPrompts missing', b'missing', b'/Help', b'/NoInfo']:
    try:
        os.write(1, command)
    except BrokenPipeError:
        break  # the tool has already ended
    while not received.endswith(b'\x04'):
        chunk = os.read(0, 4096)
        if not chunk:
            break
        received += chunk
    if not received.endswith(b'\x04'):
        break
    received += b'|'
with open('master.log', 'wb') as log:
    log.write(received)
os.rename('master.log', 'master.done')
)";

// In pipe mode a missing file is reported and the next command read; any other fault
// is reported and ends the tool.
// The master program is looked up as an object file is: in the working directory, then
// beside the executable. It runs in the caller's working directory.
TEST_F(CommandLine, PipeLoopGoesOnAfterAMissingFileOnly) {
  for (const TempDir* home : {&toolDir_, &callerDir_}) {
    SCOPED_TRACE(home == &toolDir_ ? "beside the executable" : "in the working directory");
    home->Write("master", kMaster);
    std::filesystem::permissions(home->File("master"), std::filesystem::perms::owner_all);
    const RunResult r = Run({"/Pipe", "master"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string missing = "011-File not found: 'missing.obj'.";
    const std::string help =
        "003-/Help switch not allowed while in Inter-Process Communication Pipe Mode.";
    EXPECT_EQ(Visible(r.err), Visible(Dialog(missing) + Dialog(help)));
    const std::string done = callerDir_.File("master.done");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Visible(ReadAll(done)),
              Visible(Err(missing) + "|" + Err(missing) + "|" + Err(help) + "|"));
    std::filesystem::remove(done);
    std::filesystem::remove(home->File("master"));
  }
}

}  // namespace
