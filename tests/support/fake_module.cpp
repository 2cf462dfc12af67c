/*
 * Carries the bytes and line signals of a scripted port into a simulated module and puts the
 * module's replies back on that line. OnWrite, OnEscape, ModemStatus and OnClose are the port's
 * side; Identifications, Slots and Stored let a test read the outcome. Both sides take the same
 * mutex, so a test may ask while another thread drives the port. Whatever goes out to the line or
 * to the test's callback goes out after the mutex is released.
 */
#include "support/fake_module.h"

#include <chrono>
#include <stdexcept>

#include "qvsim/bench_config.h"

namespace testing_support {
namespace {

// The module tells a slot's end byte from a packet's first byte by the pause after it.
double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

qvsim::ModuleConfig ModulePlan(const std::string& plan) {
  std::string error;
  const auto bench = qvsim::ParseCommandLine({"--ports", "-", "COM1=" + plan}, error);
  if (!bench) throw std::invalid_argument("module plan '" + plan + "': " + error);
  return bench->ports.front().module;
}

// The module is made after the records it writes into.
FakeModule::FakeModule(qvsim::ModuleConfig config)
    : module_(std::move(config), qvsim::ExchangeStart::kReset,
              [this](int slot, const std::vector<std::uint8_t>& packets) {
                // Assignment replaces what an earlier run stored for the slot.
                records_[slot] = packets;  // under mutex_: the module runs only under it
              }) {}

int FakeModule::Identifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  return identifications_;
}

std::vector<int> FakeModule::Slots() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> slots;
  for (const auto& [slot, packets] : records_) slots.push_back(slot);
  return slots;
}

std::vector<std::vector<std::uint8_t>> FakeModule::Stored(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::vector<std::uint8_t>> out;
  const auto it = records_.find(slot);
  if (it == records_.end()) return out;
  // Only whole packets come out: with two packets and one byte stored, the last byte is left off.
  for (std::size_t at = 0; at + qvsim::kPacketSize <= it->second.size(); at += qvsim::kPacketSize)
    out.emplace_back(it->second.begin() + static_cast<std::ptrdiff_t>(at),
                     it->second.begin() + static_cast<std::ptrdiff_t>(at + qvsim::kPacketSize));
  return out;
}

void FakeModule::OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) {
  for (std::uint8_t b : bytes) {
    std::vector<std::uint8_t> reply;
    bool identified = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Compared around every single byte, so only the change to identified counts, not each byte
      // received in that state.
      const bool before = module_.Identified();
      reply = module_.Receive(b, NowMs());
      identified = !before && module_.Identified();
      if (identified) ++identifications_;
    }
    if (!reply.empty()) line.Feed(reply);
    // The mutex is not recursive: the callback may call Identifications() or Stored() only because
    // the lock is gone by now.
    if (identified && onIdentified) onIdentified();
  }
}

void FakeModule::OnEscape(std::uint32_t function, ScriptedLine& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (function) {
      case serial::kSetRts:
      case serial::kClrRts:
        module_.SetRts(function == serial::kSetRts);
        break;
      case serial::kSetDtr:
      case serial::kClrDtr:
        module_.SetDtr(function == serial::kSetDtr);
        break;
      case serial::kSetBreak:
      case serial::kClrBreak:
        module_.SetBreak(function == serial::kSetBreak);
        break;
      default:
        break;
    }
  }
  // The module has already seen DTR rise when the noise reaches the line.
  if (function == serial::kSetDtr && !noiseOnReset.empty()) line.Feed(noiseOnReset);
}

std::uint32_t FakeModule::ModemStatus(ScriptedLine&) {
  std::lock_guard<std::mutex> lock(mutex_);
  return dsrHeldOn || module_.Dsr() ? serial::kMsDsrOn : 0;
}

void FakeModule::OnClose() {
  std::lock_guard<std::mutex> lock(mutex_);
  module_.HostClosed();
}

}  // namespace testing_support
