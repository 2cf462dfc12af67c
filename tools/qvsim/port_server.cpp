/*
 * Joins module, line and record files for a port, whatever its transport. A record goes from the
 * module's sink through WriteRecord into a map under a lock; the writer's thread takes it out and
 * writes it with the lock released, so serving threads never wait on the file.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include "qvsim/ports.h"

namespace qvsim {

PortServer::PortServer(const PortPlan& plan, const BenchConfig& bench, ExchangeStart start,
                       RecordWriter& records)
    : plan_(plan),
      entryPath_((std::filesystem::path(bench.portsDir) / plan.name).string()),
      records_(records),
      module_(plan.module, start,
              [this](int slot, const std::vector<std::uint8_t>& packets) {
                WriteRecord(slot, packets);
              }),
      line_(module_, bench.timing ? kByteMs : 0.0) {}

double PortServer::NowMs() {
  using namespace std::chrono;
  // A steady clock, so that setting the system time moves no due time.
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void PortServer::WriteRecord(int slot, const std::vector<std::uint8_t>& packets) {
  records_.Write(plan_.name + ".slot" + std::to_string(slot), packets);
}

RecordWriter::RecordWriter(std::string dir) : dir_(std::move(dir)) {
  if (!dir_.empty()) thread_ = std::thread([this] { Run(); });
}

RecordWriter::~RecordWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, or Run could test the flag just before the change and then sleep through
    // the notify.
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RecordWriter::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (dir_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A record holds all the slot's packets stored so far, so a newer one may replace one still
    // waiting: if 18 bytes wait and 36 arrive, only the 36 are written.
    pending_[name] = bytes;
  }
  wake_.notify_one();
}

void RecordWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // Empty here means stopping; records still waiting at a stop are written first, one per round.
    if (pending_.empty()) return;
    const auto next = pending_.extract(pending_.begin());
    lock.unlock();
    WriteFile(next.key(), next.mapped());
    lock.lock();
  }
}

void RecordWriter::WriteFile(const std::string& name,
                             const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path path = std::filesystem::path(dir_) / name;
  const std::filesystem::path temp = path.string() + ".new";
  {
    // The end of this block closes the stream, which flushes it before the rename.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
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
