/*
 * Checks small helpers that take numbers and codes out of texts and find files. LeadingNumber and
 * ErrorDialogText are driven by tables of texts; LocateFile gets a pretended file system through a
 * callback, so its search order can be tested without touching the disk. NextLookupFolder, which
 * supplies the second place to search, is checked against the running executable's own path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "platform/platform.h"
#include "report/report.h"

namespace {

struct LeadingCase {
  std::string text;
  std::int32_t expected;
};

TEST(LeadingNumber, ReadsTheNumberAtTheFront) {
  // A zero before a stopping character is passed over and reading goes on, so "0x10" gives 10 and
  // "0-12" gives 12, while a number other than zero ends at the stop, so "Rev2.5" gives 2. The
  // minus sign counts in "-7", where the number ends the text, but not in "-7x". Text without
  // digits gives 0, the same as a real zero, so a caller cannot tell the two apart.
  const LeadingCase cases[] = {// Status codes and the texts other parts read numbers from.
                               {"101-User selected download from information dialog.", 101},
                               {"111-PORT=", 111},
                               {"044-Download successful!", 44},
                               {"002-Duplicate\r\nmore", 2},
                               {"COM12", 12},
                               {"Rev2.5", 2},
                               {"0x10", 10},
                               {"0-12", 12},
                               {"-7", -7},
                               {"-7x", 7},
                               {"+5", 5},
                               {"abc", 0},
                               {"", 0},
                               {"  42", 42},
                               {"Unable to set configuration on serial port.", 0},
                               // A stop at the last character is not dropped.
                               {"0x", 0},
                               {"Port3", 3},
                               {"-", 0},
                               {" ", 0},
                               // "$" makes the digits hexadecimal, letters in either case.
                               {"$1F", 31},
                               {"$ff", 255},
                               {"$1G", 1},
                               {"$", 0},
                               {"x$10", 16},
                               // Digit runs beyond the signed 32-bit range saturate.
                               {"2147483647", INT32_MAX},
                               {"2147483648", INT32_MAX},
                               {"4294967297", INT32_MAX},
                               {"-2147483648", INT32_MIN},
                               {"-99999999999999999999999", INT32_MIN},
                               {"99999999999999999999999x", INT32_MAX},
                               {"$FFFFFFFFFFFF", INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << "text: " << c.text;
}

// The 5000 characters must be passed one after another before the 7 is reached; a reading that
// called itself for each one would nest that deep. The long run of nines must saturate rather than
// wrap.
TEST(LeadingNumber, SurvivesLongRunsOfStoppingCharacters) {
  EXPECT_EQ(LeadingNumber(std::string(5000, 'x') + "7"), 7);
  EXPECT_EQ(LeadingNumber(std::string(5000, '9')), INT32_MAX);
}

TEST(ErrorDialogText, CodedTextsSplitAndOthersStayWhole) {
  // Three digits and a hyphen make a coded text: the code moves to a line of its own behind "#",
  // and the hyphen is dropped.
  EXPECT_EQ(
      ErrorDialogText("025-Hardware communication failure.  Check serial cable and power supply."),
      "#025\r\nHardware communication failure.  Check serial cable and power supply.");
  // Line breaks already in the message stay as they are after the one that is added.
  EXPECT_EQ(ErrorDialogText("002-a\r\nb"), "#002\r\na\r\nb");
  EXPECT_EQ(ErrorDialogText("Could not open port: COM3.  Reason is unknown."),
            "Could not open port: COM3.  Reason is unknown.");
  EXPECT_EQ(ErrorDialogText("Unable to set configuration on serial port."),
            "Unable to set configuration on serial port.");
  // Two digits are not a code, so the text stays whole, hyphen included.
  EXPECT_EQ(ErrorDialogText("12-x"), "12-x");
  EXPECT_EQ(ErrorDialogText(""), "");
}

TEST(Min, TakesTheSmaller) {
  EXPECT_EQ(Min(3, 5), 3);
  EXPECT_EQ(Min(5, 3), 3);
  EXPECT_EQ(Min(-1, -1), -1);
  // The comparison has to be signed: as an unsigned number INT32_MIN would be 2147483648, and 0
  // would come out as the smaller.
  EXPECT_EQ(Min(INT32_MIN, 0), INT32_MIN);
}

}  // namespace

// The rule for names the user gives: every form as it stands first (the working
// directory), then every relative form in the next folder.
TEST(LocateFile, WorkingDirectoryFirstThenTheNextFolder) {
  // "here.obj" is in both places, which makes the search order visible, while "there.obj" and
  // "bare" are in the next folder alone.
  const std::vector<std::string> existing = {
      "here.obj",       "/opt/tool/here.obj", "/opt/tool/there.obj",
      "/opt/tool/bare", "/opt/tool/plain",    "plain.obj"};
  // Paths are compared as plain text, so a doubled or missing slash between folder and name would
  // count as not found.
  const auto exists = [&](const std::string& path) {
    return std::find(existing.begin(), existing.end(), path) != existing.end();
  };
  // The forms are tried in the order given, and an empty result means no file was found. The next
  // folder may be written with or without its final slash.
  struct Case {
    std::vector<std::string> forms;
    std::string next, found;
  };
  const std::vector<Case> cases = {
      {{"here", "here.obj"}, "/opt/tool/", "here.obj"},
      {{"there", "there.obj"}, "/opt/tool/", "/opt/tool/there.obj"},
      {{"there", "there.obj"}, "/opt/tool", "/opt/tool/there.obj"},
      {{"there", "there.obj"}, "", ""},  // no next folder: the current directory alone
      {{"bare", "bare.obj"}, "/opt/tool/", "/opt/tool/bare"},
      // Both forms in the working directory come before the next folder.
      {{"plain", "plain.obj"}, "/opt/tool/", "plain.obj"},
      {{"/srv/there", "/srv/there.obj"}, "/opt/tool/", ""},  // absolute: looked up as is
      {{"missing", "missing.obj"}, "/opt/tool/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forms.front() + " next " + c.next);
    EXPECT_EQ(LocateFile(c.forms, c.next, exists), c.found);
  }
}

TEST(LocateFile, NextFolderIsTheExecutablesWhereTheWorkingDirectoryComesFirst) {
  const std::string exe = platform::ExecutablePath();
  if (platform::WorkingDirectoryFirst()) {
    // The cut keeps the final slash: "/opt/tool/program" gives "/opt/tool/".
    EXPECT_EQ(NextLookupFolder(), exe.substr(0, exe.find_last_of('/') + 1));
  } else {
    // An empty folder tells LocateFile to look in the current directory alone.
    EXPECT_EQ(NextLookupFolder(), "");
  }
}
