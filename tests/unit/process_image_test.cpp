/*
 * Runs ProcessImage in-process and compares what it writes to the output handle, and which windows
 * it opens, with the expected results. A test prepares the shared program_ (mode flags, object
 * file name), queues answers in gui_, then calls Run, which ends the output and returns its text.
 * Run leaves the handle invalid, so a second job in the same test needs SetUp first. The cases
 * move from choosing the file, through the information window and the mode flags, to damaged,
 * unopenable or oversized files and an exception in mid-job.
 */
#include "run/process_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "gui/info_window.h"
#include "image/image_check.h"
#include "image_builder.h"
#include "platform/platform.h"
#include "state/program.h"
#include "support/output_file.h"
#include "support/refused_files.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"
#include "support/unreadable_file.h"

using namespace testing_support;

namespace {

// Records the open dialog's request, and can fail the information window.
class RecordingGui : public ScriptedGui {
 public:
  OpenDialogRequest lastOpenRequest;
  std::string infoWindowFault;  // thrown from the information window when not empty
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override {
    lastOpenRequest = request;
    return ScriptedGui::ShowOpenDialog(request, chosen);
  }
  int ShowInfoWindow(const InfoWindowContent& content) override {
    // Thrown before the base class is called, so no answer is consumed and the exception leaves
    // through ProcessImage's own call.
    if (!infoWindowFault.empty()) throw std::runtime_error(infoWindowFault);
    return ScriptedGui::ShowInfoWindow(content);
  }
};

// One job in-process: the output handle is a real file read back after the job; no
// COM port exists (so a download that starts ends at once).
class ProcessImageTest : public testing::Test {
 protected:
  // Loops over several jobs call this again by hand; it renews the output but leaves gui_.events
  // alone, so they clear that themselves.
  void SetUp() override { program_.WriteHandle = out_.Restart(); }
  // Runs the job and returns everything it wrote.
  std::string Run() {
    ProcessImage(program_);
    // The file is closed before it is read back, and the program's handle is then reset so that it
    // does not keep a closed one.
    out_.Close();
    program_.WriteHandle = platform::kInvalidHandle;
    return out_.Contents();
  }
  std::string WriteImage(const std::string& name, const image::ObjectImage& img) {
    dir_.Write(name, img.bytes.data(), img.bytes.size());
    return dir_.File(name);
  }
  static image::ObjectImage Sample() {
    qv::ImagePlan plan;
    // The whole part counts days and the half is noon: the tests expect this value to read
    // "Wednesday, March 15, 2023, 12:00 pm".
    plan.compileDate = 45000.5;
    return qv::BuildImage(plan);  // no slots: a download that starts has nothing to send
  }

  TempDir dir_;
  OutputFile out_;
  RecordingGui gui_;
  ScriptedDriver driver_;
  // Declared last because it is built from gui_ and driver_: members are initialised in
  // declaration order and destroyed in reverse.
  Program program_{gui_, gui_, driver_};
};

// Stops just before the checksum value, so a test can append a computed CRC or compare this much
// as a prefix.
const std::string k051 = "051-COMPANY=Acme PRODUCT=Widget FIRMWARE=Widget firmware 1.0 CHECKSUM=";

}  // namespace

TEST_F(ProcessImageTest, NoFileNoPromptsGives027Alone) {
  program_.ModeFlags = mfNoPrompts;
  EXPECT_EQ(Visible(Run()),
            Visible(Err("027-Object code not embedded.  Must specify object code file name.")));
  // With prompts off, neither the open dialog nor an error dialog may appear; the fault goes to
  // the output alone.
  EXPECT_TRUE(gui_.events.empty());
}

TEST_F(ProcessImageTest, OpenDialogCancelledGives041) {
  // No answer is queued, which the scripted dialog treats as a cancel.
  EXPECT_EQ(Visible(Run()), Visible(Evt("041-User cancelled open-file dialog.")));
  EXPECT_EQ(gui_.events, std::vector<std::string>{"open-dialog:Open Object File"});
  EXPECT_EQ(gui_.lastOpenRequest.initialDirectory, platform::CurrentDirectory());
  EXPECT_EQ(gui_.lastOpenRequest.filter, "Object Files (*.obj)|*.obj|All Files (*.*)|*.*");
}

TEST_F(ProcessImageTest, OpenDialogNamingAMissingFileGives011) {
  const std::string missing = dir_.File("gone.obj");
  gui_.openDialogAnswers = {missing};
  EXPECT_EQ(Visible(Run()), Visible(Err("011-File not found: '" + missing + "'.")));
  EXPECT_EQ(gui_.events.back(), "error:#011\r\nFile not found: '" + missing + "'.");
}

TEST_F(ProcessImageTest, OpenDialogChoiceIsLoadedAndShown) {
  gui_.openDialogAnswers = {WriteImage("chosen.obj", Sample())};
  gui_.infoWindowAnswers = {kModalCancel};
  EXPECT_EQ(Visible(Run()), Visible(Evt("042-User cancelled information dialog.")));
  // The chosen path is stored in the program, as if it had been given at the start.
  EXPECT_EQ(program_.ObjectFileName, dir_.File("chosen.obj"));
  EXPECT_EQ(InfoWindowTitle(gui_.lastInfo.company, gui_.lastInfo.product),
            "Acme - Widget Loader v1.6");
  EXPECT_EQ(gui_.lastInfo.compileDate, "Wednesday, March 15, 2023, 12:00 pm");
}

TEST_F(ProcessImageTest, InformationWindowDownloadGives101ThenTheDownloadRun) {
  program_.ObjectFileName = WriteImage("prog.obj", Sample());
  gui_.infoWindowAnswers = {kModalOk};
  const std::string out = Run();
  const std::string line101 = Evt("101-User selected download from information dialog.");
  // Compares just the start, since the text after it belongs to the download run. If the output
  // were shorter, substr would return what there is and the comparison would fail.
  EXPECT_EQ(Visible(out.substr(0, line101.size())), Visible(line101));
  // The download run reports its own outcome after it.
  EXPECT_GT(out.size(), line101.size());
  // The window showed the full-image CRC, which is what Checksum now holds.
  EXPECT_EQ(gui_.lastInfo.checksum, std::to_string(program_.ObjectImage.Checksum()));
  image::ObjectImage stored = Sample();
  EXPECT_EQ(program_.ObjectImage.Checksum(), image::FullImageCrc(stored));
}

TEST_F(ProcessImageTest, InformationWindowCancelGives042Only) {
  program_.ObjectFileName = WriteImage("prog.obj", Sample());
  EXPECT_EQ(Visible(Run()), Visible(Evt("042-User cancelled information dialog.")));
}

TEST_F(ProcessImageTest, GetInfoWritesOnlyTheInformationLine) {
  // Computed from a separately built image, so the expected value does not depend on what the job
  // loaded.
  const std::string crc = std::to_string(image::FullImageCrc(Sample()));
  const std::string expected =
      Inf(k051 + crc + "COMPILEDATE=Wednesday, March 15, 2023, 12:00 pm INTROMESSAGE=");
  // mfGetInfo wins over both other flags: adding either one changes neither the line nor the
  // absence of windows.
  for (std::uint16_t flags :
       {mfGetInfo, std::uint16_t(mfGetInfo | mfNoInfo), std::uint16_t(mfGetInfo | mfNoPrompts)}) {
    SetUp();
    gui_.events.clear();
    program_.ModeFlags = flags;
    program_.ObjectFileName = WriteImage("prog.obj", Sample());
    EXPECT_EQ(Visible(Run()), Visible(expected)) << flags;
    EXPECT_TRUE(gui_.events.empty()) << flags;
  }
}

TEST_F(ProcessImageTest, NoInfoGoesStraightToTheDownloadRun) {
  program_.ModeFlags = mfNoInfo;
  program_.ObjectFileName = WriteImage("prog.obj", Sample());
  const std::string out = Run();
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find("101-"), std::string::npos);
  // rfind with position 0 matches only at the start of the string, so this rejects events that
  // begin with "info:".
  for (const std::string& e : gui_.events) EXPECT_NE(e.rfind("info:", 0), 0u) << e;
}

TEST_F(ProcessImageTest, RefusedFilesReportTheirFault) {
  for (const RefusedFile& c : RefusedFiles()) {
    SetUp();
    gui_.events.clear();
    program_.ModeFlags = mfGetInfo;
    dir_.Write(c.name, c.bytes);
    program_.ObjectFileName = dir_.File(c.name);
    // The text starts with a three-digit number and a hyphen. The dialog shows the two parts
    // separately: "012-Checksum Error..." becomes "#012", a line break, then "Checksum Error...".
    const std::string text = c.Text(program_.ObjectFileName);
    EXPECT_EQ(Visible(Run()), Visible(Err(text))) << c.name;
    // Each goes through the error dialog as well.
    EXPECT_EQ(gui_.events, (std::vector<std::string>{
                               "beep:48", "error:#" + text.substr(0, 3) + "\r\n" + text.substr(4)}))
        << c.name;
  }
}

// What a cut-off file lacks reads as zero, never as what the probe of the executable
// (or an earlier job) left in the record.
TEST_F(ProcessImageTest, CutOffFileLacksNothingButZeros) {
  const image::ObjectImage good = Sample();
  const std::string goodBytes(good.bytes.begin(), good.bytes.end());
  // All but the stored checksum.
  dir_.Write("cut.obj", goodBytes.substr(0, image::kChecksumOffset));
  program_.ModeFlags = mfGetInfo;
  program_.ObjectFileName = dir_.File("cut.obj");
  EXPECT_EQ(Visible(Run()), Visible(Err("012-Checksum Error.  Data is corrupt in file \"" +
                                        program_.ObjectFileName + "\".")));
  // The file ends where the checksum would start, so the field reads 0 and fails the check, while
  // the bytes before it are still loaded.
  EXPECT_EQ(program_.ObjectImage.Checksum(), 0);
  const std::string held(program_.ObjectImage.bytes.begin(), program_.ObjectImage.bytes.end());
  EXPECT_EQ(held.substr(0, image::kChecksumOffset), goodBytes.substr(0, image::kChecksumOffset));
}

TEST_F(ProcessImageTest, FileThatCannotBeOpenedSaysWhyAndEndsTheJob) {
  const std::string path = dir_.File("held.obj");
  const UnreadableFile held(path);
  ASSERT_TRUE(held.made());
  // The file must exist, or the job would stop at the 011 fault before trying to open it.
  ASSERT_TRUE(platform::FileExists(path));
  program_.ModeFlags = mfGetInfo;
  program_.ObjectFileName = path;
  const std::string text = "Could not open file: '" + path + "'.  " + held.reason();
  // The literal is split after \x01 because E is a hex digit and would otherwise be taken into the
  // escape. This message has no number, so the dialog text below has no "#" part either.
  EXPECT_EQ(Visible(Run()), Visible("\x01"
                                    "ERR:" +
                                    text + "\r\n\x04"));
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"beep:48", "error:" + text}));
}

TEST_F(ProcessImageTest, LongerFileUsesItsFirstRecord) {
  const image::ObjectImage good = Sample();
  dir_.Write("long.obj", std::string(good.bytes.begin(), good.bytes.end()) + "trailing bytes");
  program_.ModeFlags = mfGetInfo;
  program_.ObjectFileName = dir_.File("long.obj");
  // The 5 covers the \x01 byte and the four characters of "INF:"; the checksum and what follows
  // are not compared.
  EXPECT_EQ(Run().substr(0, 5 + k051.size()), "\x01INF:" + k051);
}

TEST_F(ProcessImageTest, ReadOnlyFileLoads) {
  program_.ModeFlags = mfGetInfo;
  program_.ObjectFileName = WriteImage("ro.obj", Sample());
  // Replaces all permissions with owner read, so it has to come after the image is written.
  std::filesystem::permissions(program_.ObjectFileName, std::filesystem::perms::owner_read);
  EXPECT_EQ(Run().substr(0, 5 + k051.size()), "\x01INF:" + k051);
}

TEST_F(ProcessImageTest, FaultInsideTheJobIsReportedOnceAfterCleanUp) {
  // The line ends the job whatever numbers the message holds.
  for (const std::string fault :
       {"window could not be shown", "vector::_M_range_check: __n (which is 150) >= 8"}) {
    SetUp();
    gui_.events.clear();
    program_.ObjectFileName = WriteImage("prog.obj", Sample());
    gui_.infoWindowFault = fault;
    EXPECT_EQ(Visible(Run()), Visible(Err(fault)));
    // Two events at least, so that the first and the last are different ones: the cursor is
    // restored before the error is shown.
    ASSERT_GE(gui_.events.size(), 2u);
    EXPECT_EQ(gui_.events[0], "cursor:default");
    EXPECT_EQ(gui_.events.back(), "error:" + fault);
  }
}
