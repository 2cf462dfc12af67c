/*
 * Finds the packet records that qvsim writes for each port and slot, and cuts them into packets.
 */
#include "support/sim_bench.h"

#include <filesystem>

#include "support/process.h"

namespace testing_support {

namespace {
// Folder "/r", port "COM3" and slot 2 give "/r/COM3.slot2".
std::string RecordPath(const std::string& dir, const std::string& port, int slot) {
  return dir + "/" + port + ".slot" + std::to_string(slot);
}
}  // namespace

bool SimBench::HasRecord(const std::string& port, int slot) const {
  // With an error code the check does not throw; a missing file is simply false.
  std::error_code ec;
  return std::filesystem::is_regular_file(RecordPath(recordDir_, port, slot), ec);
}

std::vector<std::vector<std::uint8_t>> SimBench::StoredPackets(const std::string& port,
                                                               int slot) const {
  const std::string bytes = ReadAll(RecordPath(recordDir_, port, slot));
  std::vector<std::vector<std::uint8_t>> packets;
  constexpr std::size_t kPacket = 18;
  // An incomplete tail is left out: 40 bytes give packets at 0 and 18.
  for (std::size_t at = 0; at + kPacket <= bytes.size(); at += kPacket)
    packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + kPacket));
  return packets;
}

}  // namespace testing_support
