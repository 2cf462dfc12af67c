#include <cstdio>
#include <cstdlib>

#include "support/process.h"

namespace testing_support {

std::string StatusLine(const std::string& prefix, const std::string& text) {
  std::string line = "\x01" + prefix + text + "\r\n";
  // EOT after a line whose leading code is below 101 (a text without a code too).
  if (std::atoi(text.c_str()) < 101) line += '\x04';
  return line;
}

std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "<LF>\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace testing_support
