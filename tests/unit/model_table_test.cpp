// The module family's tables.
#include "identify/model_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The index is the model number, so C to F are 3 to 6. Zero means the model has no probe byte, and
// a number far outside the table must give it too.
TEST(ModelTable, ProbeBytesOfModelsCToF) {
  const std::uint8_t expected[] = {0, 0, 0, 0x65, 0x58, 0x50, 0x49, 0};
  for (std::uint8_t m = 0; m < 8; ++m) EXPECT_EQ(identify::ProbeByte(m), expected[m]) << int(m);
  EXPECT_EQ(identify::ProbeByte(255), 0);
}

// Used by two tests: the members are answer bytes in one and version numbers in the other.
struct SetCase {
  std::uint8_t model;
  std::vector<int> members;
};

TEST(ModelTable, ResponseSetsHoldExactlyTheListedAnswers) {
  const SetCase cases[] = {
      {0, {}},
      {1, {}},
      {2, {}},
      {3, {0x65, 0x66, 0x67}},
      {4, {0x58, 0x59, 0x5A}},
      {5, {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56}},
      {6, {0x49, 0x4A, 0x4B, 0x4C}},
      {7, {}},
  };
  for (const SetCase& c : cases) {
    // All 256 values are tried, so a value wrongly accepted shows up as well as one wrongly
    // refused. The counter is an int because a byte could never reach 256.
    for (int v = 0; v < 256; ++v) {
      const bool member = std::find(c.members.begin(), c.members.end(), v) != c.members.end();
      EXPECT_EQ(identify::InResponseSet(c.model, static_cast<std::uint8_t>(v)), member)
          << "model " << int(c.model) << " answer " << v;
    }
  }
}

TEST(ModelTable, DownloadCompatibilityByVersionNumber) {
  // Versions are written without their point, so 10 stands for v1.0 and 13 for v1.3.
  const SetCase cases[] = {
      {0, {0}},      {1, {0}},      {2, {10}}, {3, {10, 11}},
      {4, {10, 11}}, {5, {12, 13}}, {6, {10}}, {7, {}},
  };
  for (const SetCase& c : cases) {
    for (int v = 0; v < 256; ++v) {
      const bool member = std::find(c.members.begin(), c.members.end(), v) != c.members.end();
      EXPECT_EQ(identify::InDownloadCompat(c.model, static_cast<std::uint32_t>(v)), member)
          << "model " << int(c.model) << " version " << v;
    }
  }
  // Version numbers count modulo 256.
  EXPECT_TRUE(identify::InDownloadCompat(5, 256 + 12));
  EXPECT_FALSE(identify::InDownloadCompat(3, 12));  // v1.2 of model C is not allowed
}

// Every model number has a name entry: a model outside the table is an unknown one.
TEST(ModelTable, EveryModelNumberHasANameEntry) {
  // Addresses are compared, not texts, to show that the caller gets the list's own entry and can
  // change it through the reference.
  identify::ModelNameList names{"Unknown", "A", "B", "C", "D", "E", "F"};
  for (std::uint8_t m = 0; m < identify::kModelCount; ++m)
    EXPECT_EQ(&identify::ModelName(names, m), &names[m]) << int(m);
  // The list has seven names, so 7 is the first number past its end.
  for (int m : {7, 8, 200, 255}) {
    EXPECT_EQ(&identify::ModelName(names, static_cast<std::uint8_t>(m)), &names[0]) << m;
    // Reading through a const list must follow the same fallback.
    const identify::ModelNameList& read = names;
    EXPECT_EQ(identify::ModelName(read, static_cast<std::uint8_t>(m)), "Unknown") << m;
  }
}

}  // namespace
