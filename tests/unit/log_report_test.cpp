// Reading the station's logs back: a module counts once with its last attempt's
// outcome, bad lines are counted and skipped, and the totals split by port, lot and hour.
#include "station/log_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Record(const std::string& time, const std::string& port, int status,
                   const std::string& text, int attempt = 1, const std::string& lot = "") {
  return "{\"schema\":2,\"time\":\"" + time + "\",\"port\":\"" + port +
         "\",\"status\":" + (status < 0 ? std::string("null") : std::to_string(status)) +
         ",\"text\":\"" + text + "\",\"attempt\":" + std::to_string(attempt) +
         ",\"lot\":" + (lot.empty() ? std::string("null") : "\"" + lot + "\"") + "}";
}

const std::string kOk = "044-Download successful!";
const std::string kLine = "025-Hardware communication failure.  Check cable and power.";
const std::string kVerify = "024-EEPROM verify failure.";

station::LogReport Read(const std::vector<std::string>& lines) {
  station::LogReader reader;
  reader.StartFile();
  for (const std::string& line : lines) reader.Add(line);
  return reader.Finish();
}

TEST(LogReport, WhatIsARecord) {
  struct Case {
    std::string line;
    bool record;
  };
  const Case cases[] = {
      {Record("2026-12-21T08:30:05.123Z", "COM1", 44, kOk), true},
      {"{\"port\":\"COM1\"}", true},  // schema 1 records had no attempt: the first
      {"{\"port\":\"COM1\",\"text\":\"caf\\u00e9 \\\"x\\\"\"}", true},
      {"", false},
      {"{\"port\":\"COM1\"", false},                      // cut off: a full disk's half line
      {"{\"port\":\"COM1\"}{\"port\":\"COM2\"}", false},  // two glued together
      {"{\"time\":\"2026\"}", false},                     // no port
      {"{\"port\":3}", false},
      {"{\"port\":\"COM1\",\"status\":\"44\"}", false},
      {"{\"port\":\"COM1\",\"attempt\":0}", false},
      {"{\"port\":\"COM1\",\"x\":{\"y\":1}}", false},
      {"[1,2]", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(station::ParseRecord(c.line).has_value(), c.record);
  }
  const auto text = station::ParseRecord("{\"port\":\"COM1\",\"text\":\"caf\\u00e9 \\\"x\\\"\"}");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "caf\xC3\xA9 \"x\"");
  EXPECT_EQ(station::ParseRecord(Record("t", "COM1", -1, "interrupted"))->status, -1);
}

TEST(LogReport, AModuleCountsOnceWithItsLastAttempt) {
  const station::LogReport r = Read({
      Record("2026-12-21T08:00:00.000Z", "COM1", 25, kLine, 1, "A"),
      Record("2026-12-21T08:00:10.000Z", "COM1", 44, kOk, 2, "A"),  // retried, stored
      Record("2026-12-21T08:00:20.000Z", "COM2", 24, kVerify, 1, "A"),
      "{\"port\":\"COM2\"",  // a bad line between two records
      Record("2026-12-21T09:00:00.000Z", "COM2", 25, kLine, 1, "B"),
      Record("2026-12-21T09:00:05.000Z", "COM2", 25, kLine, 2, "B"),  // retried, failed again
      Record("2026-12-21T09:30:00.000Z", "COM1", -1, "interrupted", 1, "B"),
      Record("2026-12-21T10:00:00.000Z", "COM3", 44, kOk),
  });
  EXPECT_EQ(r.records, 7);
  EXPECT_EQ(r.badLines, 1);
  EXPECT_EQ(r.total.modules, 5);
  EXPECT_EQ(r.total.stored, 2);
  EXPECT_EQ(r.total.failed, 3);
  EXPECT_EQ(r.total.retried, 2);
  EXPECT_DOUBLE_EQ(r.total.Yield(), 40.0);
  EXPECT_EQ(r.byPort.at("COM1").modules, 2);
  EXPECT_EQ(r.byPort.at("COM1").stored, 1);
  EXPECT_EQ(r.byPort.at("COM2").failed, 2);
  EXPECT_EQ(r.byPort.at("COM2").reasons.at(kLine), 1);
  EXPECT_EQ(r.byPort.at("COM2").reasons.at(kVerify), 1);
  EXPECT_EQ(r.byLot.at("A").modules, 2);
  EXPECT_EQ(r.byLot.at("B").modules, 2);
  EXPECT_EQ(r.byLot.at("(none)").modules, 1);
  EXPECT_EQ(r.byHour.at("2026-12-21T08").modules, 2);
  EXPECT_EQ(r.byHour.at("2026-12-21T09").modules, 2);
  EXPECT_DOUBLE_EQ(r.ModulesPerHour(), 2.5);  // 5 modules over two hours
}

TEST(LogReport, TheTableNamesTheSocketsThatFailMostAndTheCsvQuotesItsFields) {
  const station::LogReport r = Read({
      Record("2026-12-21T08:00:00.000Z", "COM2", 25, kLine),
      Record("2026-12-21T08:01:00.000Z", "COM2", 25, kLine),
      Record("2026-12-21T08:02:00.000Z", "COM2", 24, kVerify),
      Record("2026-12-21T08:03:00.000Z", "COM1", 44, kOk, 1, "lot, \\\"7\\\""),
      "garbage",
  });
  const std::string table = station::ReportTable(r);
  EXPECT_NE(table.find("1 log, 4 records, 1 bad line skipped\n"), std::string::npos) << table;
  EXPECT_NE(table.find("modules 4  stored 1  failed 3  retried 0  yield 25.0%  modules/hour 80\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("sockets that fail most\n  COM2  3 failed of 3:\n    2 x " + kLine +
                       "\n    1 x " + kVerify + "\n"),
            std::string::npos)
      << table;
  const std::string csv = station::ReportCsv(r);
  EXPECT_EQ(csv.rfind("scope,key,modules,stored,failed,retried,yield_percent,top_failure\n"
                      "total,all,4,1,3,0,25.0," +
                          kLine + "\n",
                      0),
            0u)
      << csv;
  EXPECT_NE(csv.find("\nport,COM2,3,0,3,0,0.0," + kLine + "\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nlot,\"lot, \"\"7\"\"\",1,1,0,0,100.0,\n"), std::string::npos) << csv;
}

}  // namespace
