/*
 * Runs the built download tool and qvimage as child processes and compares their output, exit
 * codes and files with what the tests expect. For the download tool, most expected text is derived
 * from the same ImagePlan that the image was built from: BuildImage makes the bytes, InfoText
 * makes the line, and Visible is applied to both sides before they are compared. The ImageJob
 * tests share a fixture that gives each test a fresh copy of the tool, one folder beside it and
 * another to start from. The Qvimage tests need only a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_check.h"
#include "image_builder.h"
#include "support/process.h"
#include "support/refused_files.h"

using namespace testing_support;

namespace {

// Turns a numbered message into the text expected on stderr: the three digits go on a line of
// their own and the dash at index 3 is dropped. "014-Not proper" becomes "#014", CR LF, "Not
// proper", LF. The text needs at least four characters, because substr(4) throws on a shorter one.
std::string Dialog(const std::string& text) {
  return "#" + text.substr(0, 3) + "\r\n" + text.substr(4) + "\n";
}

// Building from the iterator range keeps zero bytes, at which a C-string constructor would stop.
std::string Bytes(const image::ObjectImage& img) { return {img.bytes.begin(), img.bytes.end()}; }

// The three intro texts differ on purpose: one ends in CR LF, one has no line end and one is
// empty. The joined message therefore shows that nothing is put between them: "Line one", CR LF,
// "Line two".
qv::ImagePlan SamplePlan() {
  qv::ImagePlan plan;
  plan.model = 3;
  plan.company = "Acme Instruments";
  plan.product = "Quorvatrine C";
  plan.firmware = "Demo firmware 1.0";
  plan.compileDate = 45000.0 + 14.5 / 24;  // 15 March 2023, 2:30 pm
  plan.intro1 = "Line one\r\n";
  plan.intro2 = "Line two";
  plan.intro3 = "";
  plan.slots = {qv::GeneratedPackets(0, 4), qv::GeneratedPackets(1, 4)};
  return plan;
}

// The get-info text of an image, with the full-image CRC the tool computes.
std::string InfoText(const qv::ImagePlan& plan, const std::string& date) {
  // The image is built again from the plan, so the expected CRC matches the file under test only
  // if that file holds exactly the bytes BuildImage gives for this plan.
  const image::ObjectImage img = qv::BuildImage(plan);
  // No space stands between the CRC and COMPILEDATE, unlike before the other keys. The comparison
  // is exact, so adding one here would fail every test that uses this text.
  return "051-COMPANY=" + plan.company + " PRODUCT=" + plan.product + " FIRMWARE=" + plan.firmware +
         " CHECKSUM=" + std::to_string(image::FullImageCrc(img)) + "COMPILEDATE=" + date +
         " INTROMESSAGE=" + plan.intro1 + plan.intro2 + plan.intro3;
}

// Must stay in step with the compileDate in SamplePlan: the fraction 14.5 / 24 is half past two in
// the afternoon.
const std::string kSampleDate = "Wednesday, March 15, 2023, 02:30 pm";
const std::string k014 = "014-Not proper object code file format.";

// The tool copied into a folder of its own and started from another, with a fixed
// locale so that weekday and month names are known.
class ImageJob : public testing::Test {
 protected:
  // The tool also looks for image files beside its own executable, so it is copied to where the
  // test decides what lies there.
  void SetUp() override { tool_ = Install(DOWNLOADER_BIN, "downloader"); }

  std::string Install(const std::string& from, const std::string& name) {
    const std::string to = toolDir_.File(name);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // Replaces the copied mode with read, write and execute for the owner alone. A test that
    // starts the tool as another user has to widen this first.
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
    return to;
  }

  RunResult Run(const std::string& tool, const std::vector<std::string>& args) {
    // The program itself goes first as argv[0]; the arguments follow in the order given.
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.env = {{"LC_ALL", "C"}};
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    // Refused files end with exit code 0 as well, so a caller has to tell success from refusal by
    // the output.
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }
  RunResult Run(const std::vector<std::string>& args) { return Run(tool_, args); }

  // A copy of the tool carrying `img` at its end, made the way a distributor makes it.
  std::string EmbeddedTool(const image::ObjectImage& img) {
    // The embed command reads its image from a file, so the bytes are first written out under a
    // temporary name.
    toolDir_.Write("embed.obj", Bytes(img));
    const std::string out = toolDir_.File("carrier");
    const RunResult r = RunProgram({QVIMAGE_BIN, "embed", tool_, toolDir_.File("embed.obj"), out});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With the source file gone, the carrier's own tail is the only place left from which this
    // image can come.
    std::filesystem::remove(toolDir_.File("embed.obj"));
    return out;
  }

  // Holds the tool and the files it should find beside itself. A bare name that exists only here
  // is still found, although the tool is started elsewhere.
  TempDir toolDir_;
  // The working directory of each run. A file placed here is reported under the name given on the
  // command line, not under a full path.
  TempDir callerDir_;
  std::string tool_;
};

}  // namespace

TEST_F(ImageJob, GetInfoWritesTheInformationLine) {
  const qv::ImagePlan plan = SamplePlan();
  // Written beside the tool and not into the working directory, so this run also covers the lookup
  // in the executable's folder.
  toolDir_.Write("sample.obj", Bytes(qv::BuildImage(plan)));
  const RunResult r = Run({"/GetInfo", "sample.obj"});
  EXPECT_EQ(Visible(r.out), Visible(Inf(InfoText(plan, kSampleDate))));
  EXPECT_EQ(r.err, "");
}

TEST_F(ImageJob, GetInfoOfAQvimageImage) {
  const RunResult made = RunProgram({QVIMAGE_BIN,
                                     "make",
                                     toolDir_.File("made.obj"),
                                     "--model",
                                     "B",
                                     "--company",
                                     "Veltrane, Inc.",
                                     "--product",
                                     "Tiny",
                                     "--firmware",
                                     "FW 2",
                                     "--date",
                                     "1999-12-31 00:05",
                                     "--intro1",
                                     "a",
                                     "--intro2",
                                     "b",
                                     "--intro3",
                                     "c",
                                     "--slots",
                                     "1x3"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The same image described as a plan: model letter B is number 2, and "1x3" is one slot of three
  // generated packets. Comparing the files byte for byte shows that the command line and
  // BuildImage agree before the tool reads the result.
  qv::ImagePlan plan;
  plan.model = 2;
  plan.company = "Veltrane, Inc.";
  plan.product = "Tiny";
  plan.firmware = "FW 2";
  // Whole days plus a fraction of a day: 5 of 1440 minutes is 00:05, which the information line
  // writes as 12:05 am.
  plan.compileDate = 36525.0 + 5.0 / 1440;
  plan.intro1 = "a";
  plan.intro2 = "b";
  plan.intro3 = "c";
  plan.slots = {qv::GeneratedPackets(0, 3)};
  EXPECT_EQ(Visible(ReadAll(toolDir_.File("made.obj"))), Visible(Bytes(qv::BuildImage(plan))));
  EXPECT_EQ(Visible(Run({"/GetInfo", "made.obj"}).out),
            Visible(Inf(InfoText(plan, "Friday, December 31, 1999, 12:05 am"))));
}

TEST_F(ImageJob, ControlBytesInTextsAreBlankedOnOutput) {
  qv::ImagePlan plan = SamplePlan();
  // The literal is split because "\x01B" would be read as the single byte 0x1B. Bytes 0x01 and
  // 0x04 matter here since the tool's own output uses them to open and close a message.
  plan.company = std::string("A\x01") + "B";
  plan.product = std::string("P\x04Q");
  // The explicit length of 3 keeps the zero byte and the G after it; without it the text would end
  // at "F".
  plan.firmware = std::string("F\0G", 3);
  toolDir_.Write("ctl.obj", Bytes(qv::BuildImage(plan)));
  qv::ImagePlan shown = plan;
  shown.company = "A B";
  shown.product = "P Q";
  shown.firmware = "F G";
  std::string expected = InfoText(shown, kSampleDate);
  // The CRC is that of the stored bytes, not of the blanked texts.
  const std::string crcOfShown = std::to_string(image::FullImageCrc(qv::BuildImage(shown)));
  const std::string crcOfStored = std::to_string(image::FullImageCrc(qv::BuildImage(plan)));
  // InfoText computed the CRC of the blanked plan, so those digits are exchanged for the stored
  // image's. The 9 skips "CHECKSUM=", and the length removed is that of the old number, since the
  // two may differ in digits.
  expected.replace(expected.find("CHECKSUM=") + 9, crcOfShown.size(), crcOfStored);
  EXPECT_EQ(Visible(Run({"/GetInfo", "ctl.obj"}).out), Visible(Inf(expected)));
}

TEST_F(ImageJob, NoFileAndNoEmbeddedImageWithoutPrompts) {
  const RunResult r = Run({"/NoPrompts"});
  EXPECT_EQ(Visible(r.out),
            Visible(Err("027-Object code not embedded.  Must specify object code file name.")));
  EXPECT_EQ(r.err, "");
}

TEST_F(ImageJob, RefusedFilesGiveTheirLineAndDialog) {
  for (const RefusedFile& c : RefusedFiles()) {
    SCOPED_TRACE(c.name);
    // The expected message is made from the name as passed to the tool, because some messages
    // quote it.
    const std::string text = c.Text(c.name);
    callerDir_.Write(c.name, c.bytes);
    // Each file is tried in both modes: the line on stdout is the same, but only the run without
    // /NoPrompts writes the dialog to stderr.
    const RunResult quiet = Run({"/NoPrompts", c.name});
    EXPECT_EQ(Visible(quiet.out), Visible(Err(text)));
    EXPECT_EQ(quiet.err, "");
    const RunResult shown = Run({"/GetInfo", c.name});
    EXPECT_EQ(Visible(shown.out), Visible(Err(text)));
    EXPECT_EQ(shown.err, Dialog(text));
  }
  // A file found beside the executable is named by the path it was read from.
  std::string corrupt = Bytes(qv::BuildImage(SamplePlan()));
  // XOR with a nonzero value is certain to change the byte. The image is not sealed again, so the
  // stored checksum no longer fits, while the header before the slots stays intact.
  corrupt[image::kSlotsOffset + 2305] ^= 0x55;
  toolDir_.Write("beside.obj", corrupt);
  // The name is given without its extension, yet the message must quote the full path ending in
  // "beside.obj".
  EXPECT_EQ(Visible(Run({"/NoPrompts", "beside"}).out),
            Visible(Err("012-Checksum Error.  Data is corrupt in file \"" +
                        toolDir_.File("beside.obj") + "\".")));
}

TEST_F(ImageJob, ReadOnlyAndLongerFilesLoad) {
  const qv::ImagePlan plan = SamplePlan();
  const std::string bytes = Bytes(qv::BuildImage(plan));
  toolDir_.Write("ro.obj", bytes);
  std::filesystem::permissions(toolDir_.File("ro.obj"), std::filesystem::perms::owner_read);
  // The 5000 extra bytes must have no effect: the expected line, CRC included, is that of the
  // image alone.
  toolDir_.Write("long.obj", bytes + std::string(5000, '\x7F'));
  for (const char* file : {"ro.obj", "long.obj"}) {
    EXPECT_EQ(Visible(Run({"/GetInfo", file}).out), Visible(Inf(InfoText(plan, kSampleDate))))
        << file;
  }
}

// A file that is there but cannot be read is not "not found": the line says why, ends
// the job (EOT) and shows its dialog. A FIFO (which a plain open would wait on for ever)
// fails for root too; a file without read permission is tried as an ordinary user.
TEST_F(ImageJob, FileThatCannotBeOpenedSaysWhy) {
  ASSERT_EQ(mkfifo(callerDir_.File("pipe.obj").c_str(), 0600), 0);
  callerDir_.Write("locked.obj", Bytes(qv::BuildImage(SamplePlan())));
  std::filesystem::permissions(callerDir_.File("locked.obj"), std::filesystem::perms::none);
  struct Case {
    const char* file;
    bool asUser;  // run as an unprivileged user when the tests run as root
    const char* reason;
  };
  for (const Case& c : {Case{"pipe.obj", false, "Not a regular file."},
                        Case{"locked.obj", true, "Permission denied."}}) {
    // Stays empty unless the case needs an ordinary user and the tests run as root, whom file
    // permissions would not stop. Otherwise the tool is started directly.
    std::vector<std::string> prefix;
    if (c.asUser && geteuid() == 0) {
      // The folders and the tool must be reachable by that user.
      for (const std::string& dir : {toolDir_.path(), callerDir_.path()}) {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
      }
      std::filesystem::permissions(tool_, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
      // Placed before the tool in argv, so setpriv drops the user, the group and the supplementary
      // groups and then runs the tool with the remaining arguments.
      prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // This message has no three-digit number, so its dialog is the plain text and a line feed, not
    // the form that Dialog builds.
    const std::string text = std::string("Could not open file: '") + c.file + "'.  " + c.reason;
    for (const char* mode : {"/NoPrompts", "/GetInfo"}) {
      std::vector<std::string> argv = prefix;
      argv.push_back(tool_);
      argv.push_back(mode);
      argv.push_back(c.file);
      RunOptions options;
      options.workingDirectory = callerDir_.path();
      options.env = {{"LC_ALL", "C"}};
      const RunResult r = RunProgram(argv, options);
      EXPECT_FALSE(r.timedOut) << c.file;
      // "\x01" stands in a literal of its own because the E of "ERR:" is a hex digit and would be
      // taken into the escape.
      EXPECT_EQ(Visible(r.out), Visible("\x01"
                                        "ERR:" +
                                        text + "\r\n\x04"))
          << c.file << mode;
      EXPECT_EQ(r.err, std::string(mode) == "/GetInfo" ? text + "\n" : "") << c.file << mode;
    }
  }
}

TEST_F(ImageJob, EmbeddedImageIsUsedWhenNoFileIsNamed) {
  const qv::ImagePlan plan = SamplePlan();
  const std::string carrier = EmbeddedTool(qv::BuildImage(plan));
  const std::string line = Inf(InfoText(plan, kSampleDate));
  EXPECT_EQ(Visible(Run(carrier, {"/GetInfo"}).out), Visible(line));
  // A named file takes precedence, also when it is bad.
  toolDir_.Write("bad.obj", std::string(image::kImageSize, 'x'));
  EXPECT_EQ(Visible(Run(carrier, {"/NoPrompts", "bad.obj"}).out), Visible(Err(k014)));
  qv::ImagePlan other = plan;
  // A different product name makes the two images tell apart in the output, which proves that the
  // line came from the named file.
  other.product = "Other product";
  toolDir_.Write("other.obj", Bytes(qv::BuildImage(other)));
  EXPECT_EQ(Visible(Run(carrier, {"/GetInfo", "other.obj"}).out),
            Visible(Inf(InfoText(other, kSampleDate))));
}

TEST_F(ImageJob, EmbeddedImageIsStillAccepted) {
  // The probe checks the checksum alone; signature and version are tested afterwards.
  image::ObjectImage v12 = qv::BuildImage(SamplePlan());
  // The two hex digits are the version's two parts: 0x12 is reported as 1.2, where 1.1 is
  // expected.
  v12.bytes[image::kFormatVersionOffset] = 0x12;
  // Must follow the change of the version byte. With a stale checksum the probe would not take the
  // tail for an image, and the version test would never be reached.
  qv::Seal(v12);
  const std::string exe = ReadAll(tool_);
  // An embedded image is simply the executable's bytes followed by the image's, so the carrier can
  // be put together here without qvimage.
  toolDir_.Write("carrier", exe + Bytes(v12));
  std::filesystem::permissions(toolDir_.File("carrier"), std::filesystem::perms::owner_all);
  EXPECT_EQ(Visible(Run(toolDir_.File("carrier"), {"/NoPrompts"}).out),
            Visible(Err("013-Can not process object code.  File format is version 1.2.  "
                        "Expected version 1.1.")));
}

// qvimage, the distributor's tool.
TEST(Qvimage, MakeShowRoundTrip) {
  TempDir dir;
  // 36 bytes are two packets of 18, which is why slot 3 is expected to hold 2 packets. Slots are
  // numbered in option order: "2x4" fills 0 and 1, "0" leaves slot 2 empty, and the file becomes
  // slot 3.
  dir.Write("p.bin", std::string(36, '\x05'));
  const RunResult made = RunProgram({QVIMAGE_BIN,
                                     "make",
                                     dir.File("a.obj"),
                                     "--model",
                                     "5",
                                     "--company",
                                     "Co",
                                     "--product",
                                     "Prod",
                                     "--firmware",
                                     "Fw",
                                     "--date",
                                     "2024-02-29 13:07",
                                     "--intro1",
                                     "Hi\r\n",
                                     "--slots",
                                     "2x4",
                                     "--slot",
                                     "0",
                                     "--slot",
                                     "@" + dir.File("p.bin")});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const RunResult shown = RunProgram({QVIMAGE_BIN, "show", dir.File("a.obj")});
  EXPECT_EQ(shown.exitCode, 0);
  const image::ObjectImage img = [&] {
    image::ObjectImage i;
    const std::string bytes = ReadAll(dir.File("a.obj"));
    std::copy(bytes.begin(), bytes.end(), i.bytes.begin());
    return i;
  }();
  char crc[64];
  // One value serves for both numbers, since in a good file the stored and the computed checksum
  // are equal.
  std::snprintf(crc, sizeof crc, "0x%04X stored, 0x%04X computed: ok", img.Checksum(),
                img.Checksum());
  EXPECT_EQ(shown.out, "file:           " + dir.File("a.obj") +
                           "\n"
                           "signature:      \"Quorvatrine Object Code\"\n"
                           "format version: 1.1\n"
                           "model:          5 (Quorvatrine E)\n"
                           "company:        \"Co\"\n"
                           "product:        \"Prod\"\n"
                           "firmware:       \"Fw\"\n"
                           "compile date:   2024-02-29 13:07 (45351.546527777777)\n"
                           "intro1:         \"Hi\\r\\n\"\n"
                           "intro2:         \"\"\n"
                           "intro3:         \"\"\n"
                           "intro, joined:  \"Hi\\r\\n\"\n"
                           "slots:          4\n"
                           "  slot 0:        4 packets\n"
                           "  slot 1:        4 packets\n"
                           "  slot 2:        0 packets\n"
                           "  slot 3:        2 packets\n"
                           "checksum:       " +
                           crc + "\nfull-image CRC: " + std::to_string(image::FullImageCrc(img)) +
                           "\naccepted:       yes\n");
  // The last byte of the last packet read from p.bin; slot and packet are both counted from zero.
  EXPECT_EQ(img.Packet(3, 1)[17], 0x05);
  EXPECT_EQ(std::memcmp(img.Packet(1, 3), qv::GeneratedPackets(1, 4)[3].data(), 18), 0);
}

TEST(Qvimage, ShowTellsWhatTheToolWouldRefuse) {
  TempDir dir;
  image::ObjectImage img = qv::BuildImage({});
  // The first byte of the field is the text's length. Setting it to 60 without sealing the image
  // again breaks two rules at once, the capacity of 50 and the checksum; the verdict names the
  // checksum.
  img.bytes[image::kCompanyOffset] = 60;
  dir.Write("bad.obj", img.bytes.data(), img.bytes.size());
  const RunResult r = RunProgram({QVIMAGE_BIN, "show", dir.File("bad.obj")});
  // Exit code 1 means the image could be shown but would be refused; input that qvimage cannot use
  // at all gives 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("(length byte 60 over capacity 50)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MISMATCH"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("accepted:       no: 012-Checksum Error."), std::string::npos) << r.out;
}

TEST(Qvimage, BadInputIsRefusedAndWritesNothing) {
  TempDir dir;
  dir.Write("odd.bin", std::string(19, 'x'));
  dir.Write("short.obj", std::string(100, 'x'));
  const std::string out = dir.File("out.obj");
  // Several cases sit just past a limit: 51 characters for a company capacity of 50, 19 bytes
  // where packets take 18, and nine slots, asked for both as "9x1" and as "8x1" plus one more. 29
  // February is refused for 2023, while the round trip above uses it in the leap year 2024.
  const std::vector<std::vector<std::string>> cases = {
      {"make"},
      {"make", out, "--model", "7"},
      {"make", out, "--model", "G"},
      {"make", out, "--company", std::string(51, 'c')},
      {"make", out, "--intro2", std::string(251, 'i')},
      {"make", out, "--date", "2023-02-29 10:00"},
      {"make", out, "--date", "2023-1-01 10:00"},
      {"make", out, "--date", "2023-01-01 24:00"},
      {"make", out, "--slots", "9x1"},
      {"make", out, "--slots", "1x129"},
      {"make", out, "--slots", "4"},
      {"make", out, "--slots", "8x1", "--slot", "1"},
      {"make", out, "--slot", "@" + dir.File("odd.bin")},
      {"make", out, "--slot", "@" + dir.File("missing.bin")},
      {"make", out, "--slot", "-1"},
      {"make", out, "--bogus", "1"},
      {"make", out, "--product"},
      {"embed", DOWNLOADER_BIN, dir.File("short.obj"), out},
      {"embed", DOWNLOADER_BIN, dir.File("missing.obj"), out},
      {"show", dir.File("short.obj")},
      {"frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {QVIMAGE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = RunProgram(argv);
    std::string joined;
    // Arguments are cut to 20 characters so that the long company and intro texts do not flood a
    // failure message.
    for (const auto& a : args) joined += a.substr(0, 20) + " ";
    EXPECT_EQ(r.exitCode, 2) << joined;
    // rfind with position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(r.err.rfind("qvimage: ", 0), 0u) << joined << r.err;
    // Checked after each case, so that a file written by mistake is reported with the arguments
    // that caused it.
    EXPECT_FALSE(std::filesystem::exists(out)) << joined;
  }
  // No half-written or temporary file is left behind either.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"odd.bin", "short.obj"}));
}
