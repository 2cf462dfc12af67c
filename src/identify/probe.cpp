// Placeholder: identification is built by its own change.
#include "identify/probe.h"

bool ProbeModel(Program&, std::int32_t, std::uint8_t, std::string&, std::string&, std::string&,
                std::uint8_t&) {
  return false;
}
std::string LoopbackTest(Program&, std::int32_t) { return "No"; }
