#include <cmath>
#include <filesystem>
#include <fstream>

#include "qvsim/ports.h"

namespace qvsim {

PortServer::PortServer(const PortPlan& plan, const BenchConfig& bench, ExchangeStart start)
    : plan_(plan),
      entryPath_((std::filesystem::path(bench.portsDir) / plan.name).string()),
      recordDir_(bench.recordDir),
      module_(plan.module, start,
              [this](int slot, const std::vector<std::uint8_t>& packets) {
                WriteRecord(slot, packets);
              }),
      line_(module_, bench.timing ? kByteMs : 0.0) {}

double PortServer::NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool PortServer::NextWait(double now, long long& nanoseconds) const {
  const double due = line_.NextDue();
  if (std::isinf(due)) return false;
  nanoseconds = due <= now ? 0 : static_cast<long long>(std::ceil((due - now) * 1e6));
  return true;
}

void PortServer::WriteRecord(int slot, const std::vector<std::uint8_t>& packets) const {
  if (recordDir_.empty()) return;
  const std::filesystem::path path =
      std::filesystem::path(recordDir_) / (plan_.name + ".slot" + std::to_string(slot));
  const std::filesystem::path temp = path.string() + ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(packets.data()),
            static_cast<std::streamsize>(packets.size()));
  }
  // A reader sees the old record or the new one, never half of one.
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
}

void PortServer::RemoveEntry() {
  if (!entryMade_) return;
  std::error_code ec;
  std::filesystem::remove(entryPath_, ec);
  entryMade_ = false;
}

}  // namespace qvsim
