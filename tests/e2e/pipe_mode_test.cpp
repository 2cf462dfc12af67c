// Pipe mode end to end: the real tool started with /Pipe and a scripted master program,
// every byte the master receives compared.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr char kEof[] = "<EOF>";

// The tool and a scripted master program in a folder of their own.
class PipeMode : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
    fs::copy_file(PIPE_MASTER_BIN, dir_.File("master"));
    qv::ImagePlan plan;
    plan.slots = {qv::GeneratedPackets(0, 2)};
    const image::ObjectImage image = qv::BuildImage(plan);
    dir_.Write("a.obj", image.bytes.data(), image.bytes.size());
    dir_.Write("ports/.keep", "");
  }

  // Runs /Pipe master with the script; what the tool wrote on its own output, and what
  // the master received through the status pipe.
  RunResult Run(const std::vector<std::string>& script, const std::string& master = "master") {
    std::string text;
    for (const auto& line : script) text += line + "\n";
    dir_.Write("pipe-script.txt", text);
    RunOptions options;
    options.workingDirectory = "/";
    options.env["DOWNLOADER_PORTS"] = dir_.File("ports");
    options.timeoutMs = 60000;
    RunResult r = RunProgram({dir_.File("downloader"), "/Pipe", master}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }
  // The tool does not wait for its master program; the master's account is complete
  // once it has ended.
  std::string Received() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir_.File("pipe-done")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(dir_.File("pipe-done")));
    return fs::exists(dir_.File("pipe-received.bin")) ? ReadAll(dir_.File("pipe-received.bin"))
                                                      : "";
  }
  // What the same command gives when it is the tool's own command line.
  std::string Direct(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{dir_.File("downloader")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env["DOWNLOADER_PORTS"] = dir_.File("ports");
    return RunProgram(argv, options).out;
  }

  TempDir dir_;
};

TEST_F(PipeMode, RunsOneJobPerCommandUntilTheMasterClosesItsOutput) {
  const std::string info = Direct({"/GetInfo", "a.obj"});
  ASSERT_NE(info.find("051-COMPANY="), std::string::npos) << Visible(info);
  const RunResult r = Run({
      "send /GetInfo a.obj",
      "await",
      "send /GetInfo missing.obj",  // not found: reported, the loop goes on
      "await",
      "send \\s\\t/GetInfo\\t\\sa.obj\\s\\t",  // blanks and tabs around words
      "await",
      "close",
      "drain",
  });
  EXPECT_EQ(Visible(Received()),
            Visible(info + Err("011-File not found: 'missing.obj'.") + info + kEof));
  EXPECT_EQ(r.out, "");
}

// One write is one command, as long as a Windows command line can be; a longer one is
// answered once, with 046, and the commands after it get their own answers.
TEST_F(PipeMode, LongCommandsAreOneJobAndOneTooLongIsAnsweredOnce) {
  const std::string info = Direct({"/GetInfo", "a.obj"});
  ASSERT_NE(info.find("051-COMPANY="), std::string::npos) << Visible(info);
  const std::string path = "/nonexistent/" + std::string(1420, 'p') + ".obj";
  const std::string longest = "/" + std::string(32766, 'q');
  Run({
      "send /NoPrompts " + path,
      "await",
      "send /GetInfo a.obj",
      "await",
      "send /NoPrompts " + longest.substr(11),
      "await",
      "send /GetInfo " + std::string(40000, 'r'),
      "await",
      "send /GetInfo a.obj",
      "await",
      "send " + std::string(200000, 's'),
      "await",
      "send /GetInfo a.obj",
      "await",
      "close",
      "drain",
  });
  const std::string tooLong = Err("046-Command too long.");
  EXPECT_EQ(Visible(Received()),
            Visible(Err("011-File not found: '" + path + "'.") + info +
                    Err("011-File not found: '" + longest.substr(11) + ".obj'.") + tooLong + info +
                    tooLong + info + kEof));
}

TEST_F(PipeMode, CommandOfBlanksRunsAJobWithoutWords) {
  const std::string none = Direct({});
  ASSERT_FALSE(none.empty());
  Run({"send \\s\\s\\t", "await", "close", "drain"});
  EXPECT_EQ(Visible(Received()), Visible(none + kEof));
}

// A file that is there but cannot be read ends its job with a line that says why and
// EOT, so the master goes on with the next command.
TEST_F(PipeMode, FileThatCannotBeOpenedEndsItsJobAndTheLoopGoesOn) {
  const std::string info = Direct({"/GetInfo", "a.obj"});
  ASSERT_NE(info.find("051-COMPANY="), std::string::npos) << Visible(info);
  Run({"hold held.obj", "send /NoPrompts held.obj", "await", "send /GetInfo a.obj", "await",
       "close", "drain"});
  // Found beside the tool (the tool runs in "/"): named by its path.
  EXPECT_EQ(Visible(Received()),
            Visible("\x01"
                    "ERR:Could not open file: '" +
                    dir_.File("held.obj") + "'.  Not a regular file.\r\n\x04" + info + kEof));
}

TEST_F(PipeMode, CrLfBelongsToTheLastWord) {
  Run({
      "send /GetInfo a.obj\\r\\n",  // the file name holds CR LF: not found
      "await",
      "send /GetInfo\\r\\n",  // the switch holds CR LF: invalid, the tool ends
      "await",
      "drain",
  });
  EXPECT_EQ(Visible(Received()),
            Visible(Err("011-File not found: 'a.obj\r\n'.") +
                    Err("001-Invalid command-line switch: '/GetInfo\r\n'.") + kEof));
}

TEST_F(PipeMode, FaultThatEndsTheToolBreaksThePipes) {
  Run({"send /NoInfo /NoInfo a.obj", "await", "drain"});
  const std::string crlf = "\r\n";
  EXPECT_EQ(Visible(Received()),
            Visible(Err("002-Duplicate or Conflicting command-line switch: '/NoInfo'." + crlf +
                        "This switch either:" + crlf + "1) appears more than once, or" + crlf +
                        "2) is not allowed in combination with the switches appearing before "
                        "it.") +
                    kEof));
}

// The master program sees the end of its input as soon as the tool has ended: it holds
// no copy of the tool's own pipe ends.
TEST_F(PipeMode, MasterClosingItsOutputEndsTheToolSilently) {
  const RunResult r = Run({"close", "drain"});
  EXPECT_EQ(Visible(Received()), Visible(kEof));
  EXPECT_EQ(r.out, "");
}

// The tool finishes the job into a pipe nobody reads, then sees the end of the command
// pipe and ends normally.
TEST_F(PipeMode, MasterEndingMidJob) {
  const RunResult r = Run({"send /NoPrompts /Updates a.obj", "exit"});
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(r.out, "");
}

TEST_F(PipeMode, MasterThatCannotStartIsReportedOnTheToolsOutput) {
  dir_.Write("notprogram", "just text\n");  // exists, but cannot be executed
  const RunResult r = Run({}, "notprogram");
  EXPECT_EQ(Visible(r.out), Visible(Err("007-Cannot create child process.")));
  EXPECT_NE(r.err.find("007"), std::string::npos) << r.err;
}

// With no descriptors left for the pipes, the report goes to the tool's own output.
TEST_F(PipeMode, PipesThatCannotBeCreated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime needs descriptors of its own at start";
#endif
  RunOptions options;
  options.workingDirectory = dir_.path();
  const RunResult r =
      RunProgram({"/bin/sh", "-c", "ulimit -n 4; exec ./downloader /Pipe master"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Visible(r.out), Visible(Err("006-Cannot create In-Pipe or Out-Pipe.")));
}

TEST_F(PipeMode, MissingMasterIsNotFound) {
  const RunResult r = Run({}, "nomaster");
  EXPECT_EQ(Visible(r.out), Visible(Err("011-File not found: 'nomaster.exe'.")));
}

}  // namespace
