#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

std::string SortedScanLines(const std::string& out) {
  // Lines by their SOH, each with its CR LF and EOT.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t next = out.find('\x01', at + 1);
    if (next == std::string::npos) next = out.size();
    lines.push_back(out.substr(at, next - at));
    at = next;
  }
  const auto isScan = [](const std::string& l) { return l.rfind("\x01INF:111-", 0) == 0; };
  for (auto run = lines.begin(); run != lines.end();) {
    run = std::find_if(run, lines.end(), isScan);
    const auto end = std::find_if_not(run, lines.end(), isScan);
    std::sort(run, end);
    run = end;
  }
  std::string joined;
  for (const std::string& l : lines) joined += l;
  return joined;
}

}  // namespace testing_support
