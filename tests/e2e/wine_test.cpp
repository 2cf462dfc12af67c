// Downloader.exe under Wine, without modules: command-line faults, object files and
// the embedded image, compared byte for byte with what the tool writes elsewhere.
#include <string>
#include <vector>

#include "e2e/wine_fixture.h"
#include "support/refused_files.h"

namespace {

using namespace wine_e2e;

const std::string k001 = "001-Invalid command-line switch: '/Bogus'.";
const std::string k014 = "014-Not proper object code file format.";
const std::string k027 = "027-Object code not embedded.  Must specify object code file name.";

std::string Duplicate(const std::string& word) {
  return "002-Duplicate or Conflicting command-line switch: '" + word + "'." + kCrLf +
         "This switch either:" + kCrLf + "1) appears more than once, or" + kCrLf +
         "2) is not allowed in combination with the switches appearing before it.";
}

// Without /NoPrompts the error dialog is tried too (no display: it cannot be seen);
// the line is the same either way.
TEST_F(Wine, CommandLineFaultsAreStatusLines) {
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(SamplePlan())));
  toolDir_.Write("other.obj", Bytes(qv::BuildImage(SamplePlan())));
  const std::string abs = WindowsPath(callerDir_.path());
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"/Bogus"}, k001},
      {{"/NoPrompts", "/Bogus"}, k001},
      {{"/Bogus", "/NoPrompts"}, k001},
      {{"/Bogus", "/?"}, k001},
      {{"/bogus"}, "001-Invalid command-line switch: '/bogus'."},
      {{"/Com0"}, "001-Invalid command-line switch: '/Com0'."},
      {{"/NoPrompts", "/Com100"}, "001-Invalid command-line switch: '/Com100'."},
      {{"/NoPrompts", "/Com4294967297"}, "001-Invalid command-line switch: '/Com4294967297'."},
      // "/" separates no folders here: a Linux-style path is a switch.
      {{"/NoPrompts", "/tmp/prog"}, "001-Invalid command-line switch: '/tmp/prog'."},
      {{"/NoInfo", "/NoInfo"}, Duplicate("/NoInfo")},
      {{"/NoPrompts", "/NoInfo"}, Duplicate("/NoInfo")},
      {{"/NoPrompts", "/Updates", "/Pipe"}, Duplicate("/Pipe")},
      {{"prog.obj", "other.obj"},
       "004-Duplicate command-line option: 'other.obj'." + kCrLf +
           "Only one input filename (object_file or master_file) is allowed."},
      {{"/NoPrompts", "prog.obj", "other.obj"},
       "004-Duplicate command-line option: 'other.obj'." + kCrLf +
           "Only one input filename (object_file or master_file) is allowed."},
      {{"/Updates"},
       "005-Missing parameter required." + kCrLf + "/Updates switch requires /NoPrompts switch."},
      {{"/Pipe"},
       "005-Missing parameter required." + kCrLf + "/Pipe switch requires master_file option."},
      // A name without an extension gets the default one; one with an extension keeps it.
      {{"missing"}, "011-File not found: 'missing.obj'."},
      {{"/NoPrompts", "missing"}, "011-File not found: 'missing.obj'."},
      {{"/NoPrompts", "missing.bin"}, "011-File not found: 'missing.bin'."},
      {{"/Pipe", "master"}, "011-File not found: 'master.exe'."},
      {{"/NoPrompts", abs + "\\prog"}, "011-File not found: '" + abs + "\\prog.obj'."},
      {{abs + "\\me.v2\\prog"}, "011-File not found: '" + abs + "\\me.v2\\prog.obj'."},
      // An empty word (a script's empty variable) names no file.
      {{"/NoPrompts", ""}, k027},
      // Long options are a POSIX convention: here they are file names.
      {{"--help"}, "011-File not found: '--help.obj'."},
      {{"/NoPrompts", "--version"}, "011-File not found: '--version.obj'."},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const RunResult r = Run(c.args);
    EXPECT_EQ(Visible(r.out), Visible(Err(c.text)));
  }
}

// The help box is a dialog of its own: no status line is written.
TEST_F(Wine, HelpWritesNoStatusLine) {
  for (const std::string word : {"/?", "/Help", "/HELP"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Visible(Run({word, "/Bogus"}).out), "");
  }
}

// A GUI program started with nothing redirected has no output handle: /NoPrompts is
// refused and the tool ends by itself.
TEST_F(Wine, NoOutputHandleEndsQuietly) {
  for (const std::string word : {"/NoPrompts", "/GetInfo", "/Help", "/Updates"}) {
    SCOPED_TRACE(word);
    const RunResult r = Run({word}, RunOptions::Output::Closed);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Wine, RelativeNamesAreFoundBesideTheExecutable) {
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  callerDir_.Write("here.obj", Bytes(qv::BuildImage(plan)));
  EXPECT_EQ(Visible(Run({"/GetInfo", "prog"}).out), Visible(Inf(InfoText(plan))));
  EXPECT_EQ(Visible(Run({"/GetInfo", "here"}).out),
            Visible(Err("011-File not found: 'here.obj'.")));
  // A full Windows name is taken as it is.
  EXPECT_EQ(Visible(Run({"/GetInfo", WindowsPath(callerDir_.File("here"))}).out),
            Visible(Inf(InfoText(plan))));
}

TEST_F(Wine, GetInfoWritesTheInformationLine) {
  qv::ImagePlan controls = SamplePlan();
  controls.company = std::string("A\x01") + "B";
  controls.product = std::string("P\x04Q");
  controls.firmware = std::string("F\0G", 3);
  qv::ImagePlan shown = controls;
  shown.company = "A B";
  shown.product = "P Q";
  shown.firmware = "F G";
  // Control bytes are blanked on output; the CRC is that of the stored bytes.
  std::string blanked = InfoText(shown);
  const std::string crcOfShown = std::to_string(image::FullImageCrc(qv::BuildImage(shown)));
  const std::string crcOfStored = std::to_string(image::FullImageCrc(qv::BuildImage(controls)));
  blanked.replace(blanked.find("CHECKSUM=") + 9, crcOfShown.size(), crcOfStored);

  qv::ImagePlan midnight = SamplePlan();
  midnight.model = 2;
  midnight.compileDate = 36525.0 + 5.0 / 1440;
  midnight.intro3 = "c";
  midnight.slots = {qv::GeneratedPackets(0, 3)};

  const std::string bytes = Bytes(qv::BuildImage(SamplePlan()));
  toolDir_.Write("sample.obj", bytes);
  toolDir_.Write("ro.obj", bytes);
  fs::permissions(toolDir_.File("ro.obj"), fs::perms::owner_read);
  toolDir_.Write("long.obj", bytes + std::string(5000, '\x7F'));
  toolDir_.Write("ctl.obj", Bytes(qv::BuildImage(controls)));
  toolDir_.Write("midnight.obj", Bytes(qv::BuildImage(midnight)));

  struct Case {
    std::string file, text;
  };
  const std::vector<Case> cases = {
      {"sample.obj", InfoText(SamplePlan())},
      {"ro.obj", InfoText(SamplePlan())},
      {"long.obj", InfoText(SamplePlan())},
      {"ctl.obj", blanked},
      {"midnight.obj", InfoText(midnight, "Friday, December 31, 1999, 12:05 am")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Visible(Run({"/GetInfo", c.file}).out), Visible(Inf(c.text)));
  }
}

// Refused files end the job with their line, as a download and as /GetInfo.
TEST_F(Wine, RefusedFilesGiveTheirLine) {
  for (const RefusedFile& c : RefusedFiles()) {
    SCOPED_TRACE(c.name);
    const std::string text = c.Text(c.name);
    toolDir_.Write(c.name, c.bytes);
    EXPECT_EQ(Visible(Run({"/NoPrompts", c.name}).out), Visible(Err(text)));
    EXPECT_EQ(Visible(Run({"/GetInfo", c.name}).out), Visible(Err(text)));
  }
}

// A file that is there but cannot be read says why and ends the job. As root the
// permission is not enforced; the unit tests hold a file without sharing instead.
TEST_F(Wine, UnreadableFileSaysWhy) {
  toolDir_.Write("locked.obj", Bytes(qv::BuildImage(SamplePlan())));
  fs::permissions(toolDir_.File("locked.obj"), fs::perms::none);
  if (ReadAll(toolDir_.File("locked.obj")).size() > 0) GTEST_SKIP() << "permissions not enforced";
  EXPECT_EQ(Visible(Run({"/NoPrompts", "locked.obj"}).out),
            Visible("\x01"
                    "ERR:Could not open file: 'locked.obj'.  Access denied.\r\n\x04"));
}

TEST_F(Wine, EmbeddedImage) {
  const qv::ImagePlan plan = SamplePlan();
  qv::ImagePlan embedded = plan;
  embedded.firmware = "Embedded firmware 2.0";
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  toolDir_.Write("embed.obj", Bytes(qv::BuildImage(embedded)));
  toolDir_.Write("bad.obj", std::string(image::kImageSize, 'x'));
  const std::string carrier = toolDir_.File("Carrier.exe");
  const RunResult made =
      RunProgram({QVIMAGE_BIN, "embed", tool_, toolDir_.File("embed.obj"), carrier});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // An image appended as it is: the probe checks the checksum alone, the version after.
  image::ObjectImage v12 = qv::BuildImage(plan);
  v12.bytes[image::kFormatVersionOffset] = 0x12;
  qv::Seal(v12);
  const std::string appended = toolDir_.File("Appended.exe");
  toolDir_.Write("Appended.exe", ReadAll(tool_) + Bytes(v12));

  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {carrier, {"/GetInfo"}, Inf(InfoText(embedded))},
      // A file named on the command line wins over the embedded image, also a bad one.
      {carrier, {"/GetInfo", "prog.obj"}, Inf(InfoText(plan))},
      {carrier, {"/NoPrompts", "bad.obj"}, Err(k014)},
      {appended,
       {"/NoPrompts"},
       Err("013-Can not process object code.  File format is version 1.2.  Expected version "
           "1.1.")},
      // Without an embedded image and without a file there is nothing to download.
      {tool_, {"/NoPrompts"}, Err(k027)},
      // Without /NoPrompts the open-file dialog is asked; no display: it counts as cancelled.
      {tool_, {"/GetInfo"}, Evt("041-User cancelled open-file dialog.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.tool).filename().string() + " " + c.args.back());
    EXPECT_EQ(Visible(Run(c.tool, c.args).out), Visible(c.line));
  }
}

}  // namespace
