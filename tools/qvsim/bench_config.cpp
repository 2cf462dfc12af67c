#include "qvsim/bench_config.h"

#include <cctype>
#include <set>

#include "comm/port_name.h"

namespace qvsim {

const char kUsage[] =
    "usage: qvsim --ports DIR [--record DIR] [--no-timing] [--threads N]\n"
    "             [--listen ADDR[:PORT]] PORT...\n"
    "       qvsim --help\n"
    "  PORT   := COMn=DEVICE[,OPTION...]   (COM1 to COM999)\n"
    "  DEVICE := none | echo | B@M.N | C@1.N | D@1.N | E@1.N/24 | E@1.N/40 | F@1.N/24 | F@1.N/40\n"
    "  OPTION := pty | rfc2217 | nolink | status=S.K=V | nostatus=S.K | noecho=S.K | vanish=S.K\n";

namespace {

// Empty parts are kept: "a,,b" gives three, and an empty text gives one empty part, so the result
// has at least one element.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

// A decimal number within [0, max], or 0x followed by hex digits.
bool ParseNumber(const std::string& text, int max, int& value) {
  int base = 10;
  std::string digits = text;
  // A bare "0x" is too short for this branch, stays decimal and fails at the 'x'. A leading zero
  // alone does not change the base: "010" is 10.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  // Six digits at most keep v within 0xffffff = 16777215, so it cannot overflow before it is
  // compared with max.
  if (digits.empty() || digits.size() > 6) return false;
  long v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    // "0x1F" gives 1, then 1 * 16 + 15 = 31.
    v = v * base + d;
  }
  if (v > max) return false;
  // Written only on success, so a caller's earlier value survives a failure.
  value = static_cast<int>(v);
  return true;
}

// A dotted IPv4 address, four numbers 0 to 255.
bool IsIpv4Address(const std::string& text) {
  const auto parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (const std::string& part : parts) {
    int value;
    if (part.size() > 3 || part.compare(0, 2, "0x") == 0 || !ParseNumber(part, 255, value))
      return false;
  }
  return true;
}

// --listen ADDR[:PORT]: the address, and the first of the consecutive TCP ports the
// RFC 2217 ports take in the order given (0: ports the system picks).
bool ParseListen(const std::string& text, std::string& address, int& port, std::string& error) {
  const auto colon = text.find(':');
  address = text.substr(0, colon);
  port = 0;
  if (!IsIpv4Address(address) ||
      (colon != std::string::npos &&
       (text.compare(colon + 1, 2, "0x") == 0 ||
        !ParseNumber(text.substr(colon + 1), 65535, port) || port == 0))) {
    error =
        "--listen ADDR[:PORT] expected, an IPv4 address and a TCP port 1 to 65535: '" + text + "'";
    return false;
  }
  return true;
}

bool ParseHexDigit(const std::string& text, int& value) {
  if (text.size() != 1 || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  // Letters sort after '9' in ASCII, so one comparison parts them from digits: "B" is lowered to
  // 'b' and gives 11.
  value = c <= '9' ? c - '0' : c - 'a' + 10;
  return true;
}

bool ParseDevice(const std::string& text, ModuleConfig& module, std::string& error) {
  if (text == "none") {
    module.attachment = Attachment::kNone;
    return true;
  }
  if (text == "echo") {
    module.attachment = Attachment::kEcho;
    return true;
  }
  module.attachment = Attachment::kModule;
  if (text.size() < 5 || text[1] != '@' || text[0] < 'B' || text[0] > 'F') {
    error = "unknown device '" + text + "'";
    return false;
  }
  module.model = text[0];
  std::string version = text.substr(2);
  const bool suffixed = module.model == 'E' || module.model == 'F';
  if (suffixed) {
    const auto slash = version.find('/');
    const std::string suffix = slash == std::string::npos ? "" : version.substr(slash + 1);
    if (suffix != "24" && suffix != "40") {
      error = "model " + std::string(1, module.model) + " needs the suffix /24 or /40 in '" + text +
              "'";
      return false;
    }
    module.suffix24 = suffix == "24";
    // `slash` is a real position here, as a text without one gave an empty suffix and was refused
    // above.
    version = version.substr(0, slash);
  }
  const auto dot = version.find('.');
  if (dot == std::string::npos) {
    error = "version M.N expected in '" + text + "'";
    return false;
  }
  const std::string major = version.substr(0, dot), minor = version.substr(dot + 1);
  if (module.model == 'B') {
    int hi, lo;
    if (!ParseHexDigit(major, hi) || !ParseHexDigit(minor, lo)) {
      error = "model B takes one hex digit each for major and minor in '" + text + "'";
      return false;
    }
    module.version = static_cast<std::uint8_t>(hi << 4 | lo);
    return true;
  }
  int n;
  if (major != "1" || !ParseNumber(minor, 15, n) || minor.compare(0, 2, "0x") == 0) {
    error = "version 1.N with N from 0 to 15 expected in '" + text + "'";
    return false;
  }
  module.version = static_cast<std::uint8_t>(n);
  return true;
}

bool ParseSlotPacket(const std::string& text, Fault& fault) {
  const auto parts = Split(text, '.');
  // The slot may already be written when the packet number fails; ParseOption then drops the whole
  // fault.
  return parts.size() == 2 && ParseNumber(parts[0], 255, fault.slot) &&
         ParseNumber(parts[1], 65535, fault.packet);
}

bool ParseOption(const std::string& option, PortPlan& port, std::string& error) {
  if (option == "pty") {
    port.transport = Transport::kPty;
    return true;
  }
  if (option == "rfc2217") {
    port.transport = Transport::kRfc2217;
    return true;
  }
  const bool module = port.module.attachment == Attachment::kModule;
  if (option == "nolink") {
    if (!module) {
      error = "'nolink' needs a module";
      return false;
    }
    port.module.link = false;
    return true;
  }
  const auto eq = option.find('=');
  const std::string key = option.substr(0, eq);
  std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
  Fault fault;
  bool ok = false;
  // "*N": the fault strikes only the first N times its slot starts.
  if (const auto star = value.find('*'); star != std::string::npos) {
    if (!ParseNumber(value.substr(star + 1), 255, fault.times) || fault.times == 0) {
      error = "bad option '" + option + "' (*N: N from 1 to 255)";
      return false;
    }
    value.resize(star);
  }
  if (key == "status") {
    fault.kind = FaultKind::kStatus;
    const auto last = value.rfind('=');
    int status = 0;
    ok = last != std::string::npos && ParseSlotPacket(value.substr(0, last), fault) &&
         ParseNumber(value.substr(last + 1), 255, status);
    fault.status = static_cast<std::uint8_t>(status);
  } else if (key == "nostatus" || key == "noecho" || key == "vanish") {
    fault.kind = key == "nostatus" ? FaultKind::kNoStatus
                 : key == "noecho" ? FaultKind::kNoEcho
                                   : FaultKind::kVanish;
    ok = ParseSlotPacket(value, fault);
  } else {
    error = "unknown option '" + option + "'";
    return false;
  }
  if (!ok) {
    error = "bad option '" + option + "' (status=S.K=V, " + key + "=S.K)";
    return false;
  }
  if (!module) {
    error = "'" + option + "' needs a module";
    return false;
  }
  port.module.faults.push_back(fault);
  return true;
}

bool ParsePlan(const std::string& plan, PortPlan& port, std::string& error) {
  const auto eq = plan.find('=');
  if (eq == std::string::npos) {
    error = "'" + plan + "': COMn=DEVICE expected";
    return false;
  }
  // The name the tool looks up: any case, written as the tool writes it.
  const int number = comm::ComNumber(plan.substr(0, eq));
  if (number == 0) {
    error = "'" + plan + "': port name " + comm::ComNameRange() + " expected";
    return false;
  }
  port.name = comm::ComName(number);
  const auto parts = Split(plan.substr(eq + 1), ',');
  if (!ParseDevice(parts[0], port.module, error)) {
    error = "'" + plan + "': " + error;
    return false;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!ParseOption(parts[i], port, error)) {
      error = "'" + plan + "': " + error;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<BenchConfig> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
  BenchConfig config;
  for (const std::string& a : args) {
    if (a == "--help") {
      config.help = true;
      return config;
    }
  }
  std::set<std::string> names;
  int firstTcpPort = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--ports" || a == "--record") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a folder";
        return std::nullopt;
      }
      (a == "--ports" ? config.portsDir : config.recordDir) = args[++i];
    } else if (a == "--no-timing") {
      config.timing = false;
    } else if (a == "--listen") {
      if (i + 1 >= args.size() ||
          !ParseListen(args[i + 1], config.listenAddress, firstTcpPort, error)) {
        if (i + 1 >= args.size()) error = "--listen needs an address";
        return std::nullopt;
      }
      ++i;
    } else if (a == "--threads") {
      int threads = 0;
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 64, threads) || threads < 1) {
        error = "--threads needs a number from 1 to 64";
        return std::nullopt;
      }
      config.threads = threads;
      ++i;
    } else if (a.compare(0, 1, "-") == 0) {
      error = "unknown switch '" + a + "'";
      return std::nullopt;
    } else {
      PortPlan port;
      if (!ParsePlan(a, port, error)) return std::nullopt;
      if (!names.insert(port.name).second) {
        error = "port " + port.name + " given twice";
        return std::nullopt;
      }
      config.ports.push_back(port);
    }
  }
  if (config.portsDir.empty()) {
    error = "--ports DIR is required";
    return std::nullopt;
  }
  if (config.ports.empty()) {
    error = "no port given";
    return std::nullopt;
  }
  // Fixed ports, so that a server started again answers where its clients look for it.
  if (firstTcpPort != 0) {
    int next = firstTcpPort;
    for (PortPlan& port : config.ports) {
      if (port.transport != Transport::kRfc2217) continue;
      if (next > 65535) {
        error = "--listen: the RFC 2217 ports from " + std::to_string(firstTcpPort) +
                " on run past TCP port 65535";
        return std::nullopt;
      }
      port.tcpPort = next++;
    }
  }
  return config;
}

}  // namespace qvsim
