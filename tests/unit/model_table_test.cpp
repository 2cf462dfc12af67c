// What the module family's tables decide: which answer to a model's probe identifies a
// module of that model and at which version, and which versions an image for a model
// may be downloaded to.
#include "identify/model_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace identify;

// The versions a module of each model reports: its answer to the probe is the probe byte
// plus the minor version (v1.0 answers with the probe byte itself).
struct Reported {
  const char* model;
  std::uint8_t number;
  int lastMinor;  // v1.0 to v1.lastMinor
};
const Reported kReported[] = {
    {"C", kModelC, 2},
    {"D", kModelD, 2},
    {"E", kModelE, 6},
    {"F", kModelF, 3},
};

TEST(ModelTable, AnAnswerIsTheProbeBytePlusAVersionTheModelHas) {
  for (const Reported& r : kReported) {
    const int probe = ProbeByte(r.number);
    ASSERT_NE(probe, 0) << r.model;
    for (int answer = 0; answer < 256; ++answer) {
      const int minor = answer - probe;
      EXPECT_EQ(InResponseSet(r.number, static_cast<std::uint8_t>(answer)),
                minor >= 0 && minor <= r.lastMinor)
          << r.model << " answer " << answer << " (v1." << minor << ")";
    }
  }
}

// An answer names one model at most, so a module is never taken for another model's.
TEST(ModelTable, NoAnswerIdentifiesTwoModels) {
  for (int answer = 0; answer < 256; ++answer) {
    std::vector<int> models;
    for (std::uint8_t m = 0; m <= kModelCount; ++m)
      if (InResponseSet(m, static_cast<std::uint8_t>(answer))) models.push_back(m);
    EXPECT_LE(models.size(), 1u) << "answer " << answer;
  }
}

// The models without an identification exchange, and numbers outside the table, have no
// probe byte and take no answer.
TEST(ModelTable, ModelsWithoutAnExchangeTakeNoAnswer) {
  for (int m : {0, 1, static_cast<int>(kModelB), 7, 200, 255}) {
    EXPECT_EQ(ProbeByte(static_cast<std::uint8_t>(m)), 0) << m;
    for (int answer = 0; answer < 256; ++answer)
      EXPECT_FALSE(InResponseSet(static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(answer)))
          << "model " << m << " answer " << answer;
  }
}

// Which firmware versions an image for a model may go to ("vM.N" is 10 * M + N).
struct Compat {
  std::uint8_t model;
  const char* version;
  bool accepted;
};
const Compat kCompat[] = {
    {0, "v0.0", true},        {0, "v1.0", false},       {1, "v0.0", true},
    {1, "v1.0", false},       {kModelB, "v1.0", true},  {kModelB, "v1.1", false},
    {kModelB, "v0.0", false}, {kModelC, "v1.0", true},  {kModelC, "v1.1", true},
    {kModelC, "v1.2", false}, {kModelD, "v1.0", true},  {kModelD, "v1.1", true},
    {kModelD, "v1.2", false}, {kModelE, "v1.0", false}, {kModelE, "v1.1", false},
    {kModelE, "v1.2", true},  {kModelE, "v1.3", true},  {kModelE, "v1.4", false},
    {kModelE, "v1.6", false}, {kModelF, "v1.0", true},  {kModelF, "v1.1", false},
    {kModelF, "v1.3", false}, {7, "v1.0", false},       {7, "v0.0", false},
};

std::uint32_t Number(const std::string& version) {
  return static_cast<std::uint32_t>(10 * (version[1] - '0') + (version[3] - '0'));
}

TEST(ModelTable, AnImageGoesToTheVersionsItsModelAccepts) {
  for (const Compat& c : kCompat)
    EXPECT_EQ(InDownloadCompat(c.model, Number(c.version)), c.accepted)
        << "model " << int(c.model) << " " << c.version;
  // Version numbers count modulo 256: 268 is read as 12, v1.2.
  EXPECT_TRUE(InDownloadCompat(kModelE, 256 + 12));
  EXPECT_FALSE(InDownloadCompat(kModelC, 256 + 12));
}

// Every model number has a name entry: a model outside the table is an unknown one.
TEST(ModelTable, EveryModelNumberHasANameEntry) {
  ModelNameList names{"Unknown", "A", "B", "C", "D", "E", "F"};
  for (std::uint8_t m = 0; m < kModelCount; ++m)
    EXPECT_EQ(&ModelName(names, m), &names[m]) << int(m);
  for (int m : {7, 8, 200, 255}) {
    EXPECT_EQ(&ModelName(names, static_cast<std::uint8_t>(m)), &names[0]) << m;
    const ModelNameList& read = names;
    EXPECT_EQ(ModelName(read, static_cast<std::uint8_t>(m)), "Unknown") << m;
  }
}

}  // namespace
