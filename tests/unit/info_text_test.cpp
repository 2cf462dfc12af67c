#include "image/info_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/info_window.h"
#include "image_builder.h"
#include "report/status_catalogue.h"

namespace {

// Sunday is weekday 0 and January is month 0; tests that replace a single name count on this
// order.
platform::CalendarNameSet English() {
  return {{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
          {"January", "February", "March", "April", "May", "June", "July", "August", "September",
           "October", "November", "December"}};
}

// Copying the bytes is the defined way to read an integer's bits as a double. All bits set gives a
// NaN with its sign bit on, a different pattern from the quiet_NaN row.
double Bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The value counts days from December 30, 1899, with the time of day in the fraction. An empty
// expected text means the value has no date.
struct DateCase {
  double value;
  const char* expected;
};

}  // namespace

TEST(CompileDate, FormatsThePattern) {
  // The last accepted row ends in .999 of a day, 1438.56 minutes, so it shows 11:58 pm. In the
  // rounding rows, 86399999.6 milliseconds round up to a full 86400000 and carry into March 16,
  // while 59.9 seconds stay inside minute 0.
  const DateCase cases[] = {
      {0.0, "Saturday, December 30, 1899, 12:00 am"},
      {0.5, "Saturday, December 30, 1899, 12:00 pm"},
      {45000.5, "Wednesday, March 15, 2023, 12:00 pm"},
      {45000.0 + 13.0 / 24 + 5.0 / 1440, "Wednesday, March 15, 2023, 01:05 pm"},
      {45000.0 + 11.0 / 24 + 59.0 / 1440, "Wednesday, March 15, 2023, 11:59 am"},
      {36585.0, "Tuesday, February 29, 2000, 12:00 am"},
      {1.0, "Sunday, December 31, 1899, 12:00 am"},
      // Before the epoch the whole part counts back, the fraction still runs forward.
      {-1.0, "Friday, December 29, 1899, 12:00 am"},
      {-1.25, "Friday, December 29, 1899, 06:00 am"},
      {-1.75, "Friday, December 29, 1899, 06:00 pm"},
      {-0.5, "Saturday, December 30, 1899, 12:00 pm"},
      {-693593.0, "Monday, January 1, 0001, 12:00 am"},
      {2958465.999, "Friday, December 31, 9999, 11:58 pm"},
      // Seconds are dropped, not rounded; milliseconds round first.
      {45000.0 + 59.9 / 86400, "Wednesday, March 15, 2023, 12:00 am"},
      {45000.0 + 86399999.6 / 86400000, "Thursday, March 16, 2023, 12:00 am"},
      // Outside 0001..9999, NaN and the infinities: no date.
      {-693594.0, ""},
      {2958466.0, ""},
      {1e300, ""},
      {-1e300, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::denorm_min(), "Saturday, December 30, 1899, 12:00 am"},
      {Bits(0xFFFFFFFFFFFFFFFFull), ""},
  };
  for (const DateCase& c : cases) {
    // The rows have no names, so the value is printed to tell which one failed.
    EXPECT_EQ(image::FormatCompileDate(c.value, English()), c.expected) << c.value;
  }
}

TEST(CompileDate, NamesComeFromTheGivenSettings) {
  platform::CalendarNameSet names = English();
  // Day 45000 is a Wednesday in March, which are indexes 3 and 2. The order of the parts, the
  // commas and "pm" stay as they are whatever names are given.
  names.weekdays[3] = "woensdag";
  names.months[2] = "maart";
  EXPECT_EQ(image::FormatCompileDate(45000.75, names), "woensdag, maart 15, 2023, 06:00 pm");
}

TEST(GetInfoLine, JoinsThePiecesWithNoBlankBeforeCompileDate) {
  qv::ImagePlan plan;
  plan.company = "Acme Co";
  // An equals sign inside a value goes into the line unchanged, so a reader of the line cannot
  // split it at each "=".
  plan.product = "Widget=2";
  plan.firmware = "FW 1.0";
  plan.compileDate = 45000.5;
  plan.intro1 = "Hello\r\n";
  // An empty middle message adds nothing, not even a separator: the line break before "world" is
  // the one that ends the first message.
  plan.intro2 = "";
  plan.intro3 = "world";
  image::ObjectImage img = qv::BuildImage(plan);
  img.SetChecksum(65535);
  EXPECT_EQ(report::StatusText(report::GetInfoLine(img, English())),
            "051-COMPANY=Acme Co PRODUCT=Widget=2 FIRMWARE=FW 1.0 CHECKSUM=65535"
            "COMPILEDATE=Wednesday, March 15, 2023, 12:00 pm INTROMESSAGE=Hello\r\nworld");
  // The same image is changed in place. The second message was empty from the start, so clearing
  // the first and third leaves no text, yet the INTROMESSAGE= key must still appear.
  img.SetChecksum(0);
  img.SetText(image::kIntroMessage1Offset, image::kIntroCapacity, "");
  img.SetText(image::kIntroMessage3Offset, image::kIntroCapacity, "");
  EXPECT_EQ(report::StatusText(report::GetInfoLine(img, English())),
            "051-COMPANY=Acme Co PRODUCT=Widget=2 FIRMWARE=FW 1.0 CHECKSUM=0"
            "COMPILEDATE=Wednesday, March 15, 2023, 12:00 pm INTROMESSAGE=");
}

// One exact company text replaces the product name in the title. A missing full stop, other
// capitals or a trailing blank is enough to get the product name instead, and empty names leave
// the fixed separators standing.
TEST(InfoWindow, TitleRules) {
  struct Case {
    const char* company;
    const char* product;
    const char* title;
  } cases[] = {
      {"Veltrane, Inc.", "Anything", "Veltrane, Inc. - Quorvatrine Loader v1.6"},
      {"Veltrane, Inc", "Gadget", "Veltrane, Inc - Gadget Loader v1.6"},
      {"veltrane, inc.", "Gadget", "veltrane, inc. - Gadget Loader v1.6"},
      {"Veltrane, Inc. ", "Gadget", "Veltrane, Inc.  - Gadget Loader v1.6"},
      {"Acme", "Widget", "Acme - Widget Loader v1.6"},
      {"", "", " -  Loader v1.6"},
  };
  for (const Case& c : cases) {
    qv::ImagePlan plan;
    plan.company = c.company;
    plan.product = c.product;
    // The caption is checked through the whole chain, from plan to image to window content to
    // form.
    EXPECT_EQ(InfoForm(MakeInfoWindowContent(qv::BuildImage(plan))).Caption, c.title) << c.company;
  }
}

// The window's model measured in a toolkit's font (6 pixels a character here): labels
// wider than their design push the fields right with a gap; a text wider than its field
// can be in the widest window (640 pixels) shows its start and "...", and the rest of
// the window follows.
TEST(InfoWindow, LabelsAndFieldsMeasuredInTheToolkitsFont) {
  InfoWindowContent content;
  content.company = "Acme";
  content.product = std::string(120, 'P');
  content.firmware = "FW 2";
  const InfoForm design(content);
  EXPECT_EQ(design.Fields[0].shown, content.product) << "unmeasured, the whole text";
  EXPECT_EQ(design.Fields[0].panel.left, 90);
  EXPECT_EQ(design.Form.width, 376);
  const InfoForm form(content, [](const std::string& t) { return static_cast<int>(t.size()) * 6; });
  // "Compile Date:" is 13 characters: 78 pixels and one, from 16, and a gap of 4; the
  // fields widen by the rest of the 640 pixels.
  const int wider = 640 - 376 - 9;
  EXPECT_EQ(form.Fields[0].panel.left, 16 + 79 + 4);
  EXPECT_EQ(form.Form.width, 640);
  EXPECT_EQ(form.CancelButton.rect.left, 279 + 9 + wider);
  EXPECT_EQ(form.Memo.width, 338 + 9 + wider);
  EXPECT_EQ(form.Fields[0].edit.width, 257 + wider);
  EXPECT_EQ(form.Fields[0].panel.width, 263 + wider);
  for (const auto& l : form.Labels) EXPECT_GE(l.rect.width, static_cast<int>(l.caption.size()) * 6);
  const std::string& shown = form.Fields[0].shown;
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ(shown.substr(0, shown.size() - 3), content.product.substr(0, shown.size() - 3));
  EXPECT_LE(static_cast<int>(shown.size()) * 6, form.Fields[0].edit.width - 4);
  EXPECT_GT(static_cast<int>(shown.size() + 1) * 6, form.Fields[0].edit.width - 4);
  EXPECT_EQ(form.Fields[1].shown, "FW 2");
}

// A value a little wider than its field in the toolkit's font (a firmware text of 45
// characters, 270 pixels) widens every field, and the window with them, just enough for
// it to show whole; values that fit leave the design's width.
TEST(InfoWindow, AValueWiderThanItsFieldWidensTheWindow) {
  const auto sixEach = [](const std::string& t) { return static_cast<int>(t.size()) * 6; };
  const struct {
    std::string firmware;
    int wider;
  } cases[] = {
      {std::string(42, 'F'), 0},  // 252 pixels and the field's 4 fit in 257
      {std::string(43, 'F'), 43 * 6 + 4 - 257},
      {"Widget Controller firmware 2.4.1 (stable bld)", 45 * 6 + 4 - 257},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    InfoWindowContent content;
    content.company = "Acme";
    content.product = "Widget";
    content.firmware = c.firmware;
    // Labels measured at their design widths, so that only the value widens the window.
    const InfoForm form(content, [&](const std::string& t) {
      return !t.empty() && t.back() == ':' ? 30 : sixEach(t);
    });
    EXPECT_EQ(form.Form.width, 376 + c.wider);
    for (const InfoForm::Field& f : form.Fields) {
      EXPECT_EQ(f.panel.left, 90);
      EXPECT_EQ(f.panel.width, 263 + c.wider);
      EXPECT_EQ(f.edit.width, 257 + c.wider);
      EXPECT_EQ(f.shown, f.text);
    }
    EXPECT_EQ(form.Memo.width, 338 + c.wider);
    EXPECT_EQ(form.DownloadButton.rect.left, 191 + c.wider);
    EXPECT_EQ(form.CancelButton.rect.left, 279 + c.wider);
  }
}

// The notes broken into lines 10 characters wide (a pixel a character): at the last
// word that fits, the blanks there left out; inside a word longer than a line; the
// text's own line breaks kept, empty lines too.
TEST(InfoWindow, NotesWrapWhereTheNextWordWouldNotFit) {
  const auto chars = [](const std::string& t) { return static_cast<int>(t.size()); };
  // A line of exactly 10 still fits, as "aaaa bbbbb" shows. In "aaa   bbbbbbb c" the first two
  // words with their blanks need 13, so the break falls between them and all three blanks go. The
  // 25 letters split into 10, 10 and 5, and the last piece still takes " z".
  const struct {
    std::string text, lines;
  } cases[] = {
      {"", ""},
      {"ten chars!", "ten chars!"},
      {"aaa bbb ccc ddd", "aaa bbb\r\nccc ddd"},
      {"aaaa bbbbb ccc", "aaaa bbbbb\r\nccc"},
      {"aaa   bbbbbbb c", "aaa\r\nbbbbbbb c"},
      {"abcdefghijklmnopqrstuvwxy z", "abcdefghij\r\nklmnopqrst\r\nuvwxy z"},
      {"a\r\n\r\nbbb ccc ddd eee", "a\r\n\r\nbbb ccc\r\nddd eee"},
      {"one two\r\nthree four five", "one two\r\nthree four\r\nfive"},
  };
  for (const auto& c : cases) EXPECT_EQ(InfoForm::WrapLines(c.text, 10, chars), c.lines) << c.text;
}

TEST(InfoWindow, FieldsFromTheImage) {
  qv::ImagePlan plan;
  plan.product = std::string(50, 'P');
  plan.firmware = "Firmware 2";
  // Zero is a real date, day 0, and must not be taken for a missing one.
  plan.compileDate = 0.0;
  plan.intro1 = std::string(250, 'a');
  plan.intro2 = "\r\n";
  plan.intro3 = "end";
  image::ObjectImage img = qv::BuildImage(plan);
  img.SetChecksum(65535);
  const InfoWindowContent c = MakeInfoWindowContent(img);
  EXPECT_EQ(c.product, std::string(50, 'P'));
  EXPECT_EQ(c.firmware, "Firmware 2");
  EXPECT_EQ(c.checksum, "65535");
  EXPECT_EQ(c.compileDate, "Saturday, December 30, 1899, 12:00 am");
  EXPECT_EQ(c.message, std::string(250, 'a') + "\r\nend");
  // The content is a copy made at the time of the call, so it is made again after the change. A
  // zero checksum shows as "0", not as an empty field.
  img.SetChecksum(0);
  EXPECT_EQ(MakeInfoWindowContent(img).checksum, "0");
}

TEST(CompileDate, EncodeAndDecodeAreInverse) {
  EXPECT_EQ(image::EncodeOleDate(2023, 3, 15, 12, 0), 45000.5);
  // Six in the morning on day -1 is -1 minus 0.25. Adding the fraction would give -0.75, which
  // reads as 6 pm on December 30.
  EXPECT_EQ(image::EncodeOleDate(1899, 12, 29, 6, 0), -1.25);
  EXPECT_EQ(image::EncodeOleDate(1899, 12, 30, 0, 0), 0.0);
  EXPECT_EQ(image::EncodeOleDate(1, 1, 1, 0, 0), -693593.0);
  EXPECT_EQ(image::EncodeOleDate(9999, 12, 31, 0, 0), 2958465.0);
  // The years take in both ends of the range, the centuries 100 and 1900 without a leap day, 1600
  // and 2000 with one, and dates on both sides of day 0.
  for (int year : {1, 4, 100, 1600, 1899, 1900, 1970, 2000, 2024, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      // Both days exist in every month, so no combination is an invalid date. March 1 shows
      // whether a leap day was counted.
      for (int day : {1, 28}) {
        // Midnight, the minute after it, both sides of noon and the last minute of the day.
        for (int minutes : {0, 1, 719, 720, 1439}) {
          image::DateParts p{};
          ASSERT_TRUE(image::DecodeOleDate(
              image::EncodeOleDate(year, month, day, minutes / 60, minutes % 60), p));
          // The extra parentheses keep the commas in the braces from splitting the macro's
          // arguments. Comparing whole vectors prints all four values on a failure.
          EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour * 60 + p.minute}),
                    (std::vector<int>{year, month, day, minutes}));
        }
      }
    }
  }
}
