/*
 * Checks the status catalogue in two ways. The first test walks the whole Status range and holds
 * each entry against the text built for it, so code, prefix and end-of-job mark cannot drift
 * apart. The second fills chosen texts with parts and compares the full wording, including line
 * breaks and double spaces.
 */
#include "report/status_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/base.h"

using report::Status;

namespace {

// Every status has its own entry and code, its text starts with its three-digit code, and the
// job ends exactly with the codes below 101.
TEST(StatusCatalogue, EveryStatusHasItsEntryAndEndMark) {
  std::set<unsigned> codes;
  // The cast needs Status values that run from 0 to kStatusCount - 1 without gaps.
  for (std::size_t i = 0; i < report::kStatusCount; ++i) {
    const auto status = static_cast<Status>(i);
    const report::StatusEntry& entry = report::Entry(status);
    const unsigned code = entry.code;
    SCOPED_TRACE(code);
    EXPECT_EQ(entry.status, status);
    // insert reports false for a code already in the set, so two statuses sharing a code fail
    // here.
    EXPECT_TRUE(codes.insert(code).second);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03u-", code);
    const std::string text = report::StatusText(status);
    EXPECT_EQ(text.substr(0, 4), prefix);
    EXPECT_EQ(entry.endsJob, code < 101);
    // The zero padding must not change the value: "011-" has to read back as 11, not as octal 9.
    EXPECT_EQ(static_cast<unsigned>(LeadingNumber(text)), code);
    if (entry.dialog) {
      EXPECT_EQ(entry.kind, ERR);
    }
  }
}

TEST(StatusCatalogue, TextsTakeTheirPartsInOrder) {
  struct Case {
    Status status;
    std::vector<std::string> parts;
    std::string text;
  };
  // An optional part carries its own leading space: " VERSION=n/a" adds the field, while "" leaves
  // DEVICE=Widget and LOOPBACK one space apart.
  const std::vector<Case> cases = {
      {Status::kFileNotFound, {"prog.obj"}, "011-File not found: 'prog.obj'."},
      {Status::kCommandTooLong, {}, "046-Command too long."},
      {Status::kTransferInterrupted,
       {"Quorvatrine C", "COM1"},
       "028-Download interrupted.  The Quorvatrine C on COM1 is partly written and needs a new "
       "download."},
      {Status::kMissingParameter,
       {"Pipe Mode requires master program name."},
       "005-Missing parameter required.\r\nPipe Mode requires master program name."},
      {Status::kFormatVersion,
       {"1.0", "1.1"},
       "013-Can not process object code.  File format is version 1.0.  Expected version 1.1."},
      {Status::kPortScanned,
       {"COM3", "invalid port", " VERSION=n/a", "n/a", "n/a"},
       "111-PORT=COM3 DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a"},
      {Status::kPortScanned,
       {"COM1", "Widget", "", "Yes", "Yes"},
       "111-PORT=COM1 DEVICE=Widget LOOPBACK=Yes ECHO=Yes"},
      {Status::kSlotProgress, {"2", "50"}, "112-SLOT=2 PROGRESS=50%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(report::StatusText(report::StatusLine{c.status, c.parts}), c.text);
  }
}

}  // namespace
