// Downloader.exe in pipe mode under Wine, driven by a master program built for Windows
// (tests/tools/pipe_master.cpp): every byte the master receives compared.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/wine_fixture.h"

namespace {

using namespace wine_e2e;

class WinePipe : public Wine {
 protected:
  void SetUp() override {
    Wine::SetUp();
    if (IsSkipped()) return;
    const std::string master = Env("DOWNLOADER_WINE_MASTER");
    if (master.empty()) GTEST_SKIP() << "no master program";
    fs::copy_file(master, toolDir_.File("master.exe"));
  }

  // Runs /Pipe master with one command a script line (escapes \t \r \n \\), each
  // followed by the job's lines up to EOT; then the master closes its output and reads
  // to the end. `out` gets what the tool wrote on its own output. The master's account
  // is complete once it has ended: the tool does not wait for it.
  std::string Master(const std::vector<std::string>& script, std::string& out,
                     const std::string& master = "master", const std::string& first = "") {
    std::string text = "handles\n" + first;
    for (const auto& line : script) text += "send " + line + "\nawait\n";
    toolDir_.Write("pipe-script.txt", text + "close\ndrain\n");
    const std::string received = toolDir_.File("pipe-received.bin");
    fs::remove(received);
    fs::remove(toolDir_.File("pipe-done"));
    out = Run(tool_, {"/Pipe", master}, RunOptions::Output::File).out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(toolDir_.File("pipe-done")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(toolDir_.File("pipe-done")));
    std::string bytes = fs::exists(received) ? ReadAll(received) : "";
    const std::string eof = "<EOF>";
    EXPECT_TRUE(bytes.size() >= eof.size() &&
                bytes.compare(bytes.size() - eof.size(), eof.size(), eof) == 0)
        << Visible(bytes);
    if (bytes.size() >= eof.size()) bytes.resize(bytes.size() - eof.size());
    return bytes;
  }
};

// A master program built for Windows drives a download over the two pipes.
TEST_F(WinePipe, DownloadsAndFurtherJobs) {
  const auto bench = Modules({"COM3=C@1.1"});
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  std::string out;
  const std::string transcript = Master(
      {"/NoPrompts /Updates /Com3 prog.obj", "\\t/NoPrompts  missing ", "/GetInfo prog.obj"}, out);
  bench->Stop();
  EXPECT_EQ(out, "");
  // Its standard error is not the tool's business: Wine gives the new console's.
  EXPECT_EQ(ReadAll(toolDir_.File("pipe-handles.txt")).rfind("stdin=pipe stdout=pipe stderr=", 0),
            0u);
  EXPECT_EQ(Visible(transcript),
            Visible(ScanLine("COM3", "Quorvatrine C", "v1.1", "Yes") + DownloadLines(plan, "COM3") +
                    Err("011-File not found: 'missing.obj'.") + Inf(InfoText(plan))));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench->StoredPackets("COM3", s), AsPackets(plan.slots[s]));
}

// A file that another program holds open without sharing cannot be opened: its job ends
// with a line that says why, and EOT, and the master goes on.
TEST_F(WinePipe, FileHeldByAnotherProgramEndsItsJobAndTheLoopGoesOn) {
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  std::string out;
  const std::string transcript =
      Master({"/NoPrompts held.obj", "/GetInfo prog.obj"}, out, "master", "hold held.obj\n");
  EXPECT_EQ(out, "");
  const std::string head =
      "\x01"
      "ERR:Could not open file: 'held.obj'.  ";
  ASSERT_EQ(transcript.rfind(head, 0), 0u) << Visible(transcript);
  const std::size_t end = transcript.find("\r\n\x04");
  ASSERT_NE(end, std::string::npos) << Visible(transcript);
  EXPECT_GT(end, head.size() + 1) << "the system's reason: " << Visible(transcript);
  EXPECT_EQ(transcript[end - 1], '.');
  EXPECT_EQ(Visible(transcript.substr(end + 3)), Visible(Inf(InfoText(plan))));
}

// One job a command until the master closes its output or a fault other than a
// missing file ends the tool; the master then sees the end of its input.
TEST_F(WinePipe, CommandsAndTheirLines) {
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const std::string info = Inf(InfoText(plan));
  const std::string missing = Err("011-File not found: 'missing.obj'.");
  struct Case {
    std::string name;
    std::vector<std::string> script;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {"several jobs, a missing file between them",
       {"/GetInfo prog.obj", "/GetInfo missing.obj", "/GetInfo prog.obj"},
       info + missing + info},
      {"blanks and tabs around words", {" \\t/GetInfo\\t \\tprog.obj \\t"}, info},
      // The job runs with no words: no file, so the open-file dialog, which no display
      // can show.
      {"a command of blanks",
       {" \\t ", "/GetInfo prog.obj"},
       Evt("041-User cancelled open-file dialog.") + info},
      {"CR LF belongs to the last word",
       {"/GetInfo prog.obj\\r\\n", "/GetInfo\\r\\n", "/GetInfo prog.obj"},
       Err("011-File not found: 'prog.obj\r\n'.") +
           Err("001-Invalid command-line switch: '/GetInfo\r\n'.")},
      {"002 ends the tool",
       {"/NoInfo /NoInfo prog.obj", "/GetInfo prog.obj"},
       Err("002-Duplicate or Conflicting command-line switch: '/NoInfo'." + kCrLf +
           "This switch either:" + kCrLf + "1) appears more than once, or" + kCrLf +
           "2) is not allowed in combination with the switches appearing before it.")},
      {"/Help is refused and ends the tool",
       {"/NoPrompts missing", "missing", "/Help", "/GetInfo prog.obj"},
       missing + missing +
           Err("003-/Help switch not allowed while in Inter-Process Communication Pipe Mode.")},
      {"the master closes its output at once", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(Visible(Master(c.script, out)), Visible(c.transcript));
    EXPECT_EQ(Visible(out), "");
  }
}

// A fifth port, added by an earlier job of the same process, waits for a free scan
// slot; all five are scanned.
TEST_F(WinePipe, FivePortsShareTheFourScanSlots) {
  const auto bench = Modules({"COM1=none", "COM2=echo", "COM3=none", "COM4=none", "COM5=C@1.0"});
  toolDir_.Write("d.obj", Bytes(qv::BuildImage(ModelPlan(4, {1}))));
  std::string out;
  const std::string transcript = Master({"/NoPrompts /Com5 d.obj", "/NoPrompts d.obj"}, out);
  const std::string module = ScanLine("COM5", "Quorvatrine C", "v1.0");
  const std::string none = Err("023-No Quorvatrine D found.");
  const std::string firstJob = module + none;
  ASSERT_GE(transcript.size(), firstJob.size()) << Visible(transcript);
  EXPECT_EQ(Visible(transcript.substr(0, firstJob.size())), Visible(firstJob));
  EXPECT_EQ(Visible(SortedScanLines(transcript.substr(firstJob.size()))),
            Visible(ScanLine("COM1", "none", "n/a", "No") + ScanLine("COM2", "none", "n/a") +
                    ScanLine("COM3", "none", "n/a", "No") + ScanLine("COM4", "none", "n/a", "No") +
                    module + none));
}

TEST_F(WinePipe, MasterThatCannotStartIsReportedOnTheToolsOutput) {
  toolDir_.Write("notprogram.exe", "just text\n");
  const RunResult r = Run({"/Pipe", "notprogram"});
  EXPECT_EQ(Visible(r.out), Visible(Err("007-Cannot create child process.")));
}

}  // namespace
