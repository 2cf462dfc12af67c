// The one COM-name rule every parser uses: the tool's /Com# (COM1 to COM99), and the
// station, its ranges, qvports, qvsim and the ports folder (COM1 to COM999).
#include "comm/port_name.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/tserial.h"

namespace {

TEST(ComNames, OneRuleForEveryParser) {
  struct Case {
    std::string name;
    int number;        // COM1 to COM999; 0: no port
    int switchNumber;  // COM1 to COM99
  };
  const Case cases[] = {
      {"COM1", 1, 1},     {"com7", 7, 7},     {"Com99", 99, 99},
      {"COM100", 100, 0}, {"COM999", 999, 0}, {"cOm999", 999, 0},
      {"COM1000", 0, 0},  {"COM9999", 0, 0},  {"COM99999999999999999999", 0, 0},
      {"COM0", 0, 0},     {"COM07", 0, 0},    {"COM", 0, 0},
      {"LPT1", 0, 0},     {"COM1x", 0, 0},    {"COM-1", 0, 0},
      {"COM+1", 0, 0},    {"COM 1", 0, 0},    {" COM1", 0, 0},
      {"", 0, 0},         {"..", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comm::ComNumber(c.name), c.number);
    EXPECT_EQ(comm::ComNumber(c.name, comm::kLastSwitchComNumber), c.switchNumber);
  }
  EXPECT_EQ(comm::ComName(12), "COM12");
  EXPECT_EQ(comm::ComNameRange(), "COM1 to COM999");
  EXPECT_EQ(comm::ComNameRange(comm::kLastSwitchComNumber), "COM1 to COM99");
}

// Every name the rule gives opens in the serial port class, whose limit is the length
// of the longest one; a longer name is refused before the system is asked.
TEST(ComNames, TheLongestNameIsTheLongestTheSerialPortOpens) {
  EXPECT_EQ(comm::ComName(comm::kLastComNumber).size(), comm::kComNameMaxLength);
  TSerial port;
  EXPECT_FALSE(
      port.Open(comm::ComName(comm::kLastComNumber + 1), "9600", "None", "8", "Off", false));
  EXPECT_EQ(port.LastError, 0u);
}

TEST(ComNames, CaseAndBlanksOfNamesAndEntries) {
  EXPECT_EQ(comm::Lower("COM12 Rfc2217://X"), "com12 rfc2217://x");
  const std::pair<const char*, const char*> trims[] = {{"  /dev/ttyUSB0 \r\n", "/dev/ttyUSB0"},
                                                       {"\t trace", "trace"},
                                                       {"", ""},
                                                       {" \r\n ", ""},
                                                       {"a b", "a b"}};
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(comm::Trim(text), trimmed) << text;
}

}  // namespace
