// A Quorvatrine module on the scripted line: qvsim's Module, the one simulated module of
// every test level, on a board that hands it the line's bytes and signals. A reset pulse
// (DTR high, break on, DTR low, break off) restarts it, as on a real line. Each instance
// serves one port, driven by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvsim/module.h"
#include "support/scripted_port.h"

namespace testing_support {

// A module as qvsim's command line names one, without the port: "C@1.1",
// "E@1.2/24,nolink", "B@1.0,status=0.3=2" (see qvsim(1)). Throws on a bad plan.
qvsim::ModuleConfig ModulePlan(const std::string& plan);

class FakeModule : public LinePeer {
 public:
  explicit FakeModule(const std::string& plan) : FakeModule(ModulePlan(plan)) {}
  explicit FakeModule(qvsim::ModuleConfig config);

  // The board: DSR held on whatever RTS does (a miswired cable); bytes it puts on the
  // line while DTR is high.
  bool dsrHeldOn = false;
  std::vector<std::uint8_t> noiseOnReset;
  // Runs each time the module answered an identification (on the thread driving the port).
  std::function<void()> onIdentified;

  int Identifications();
  // The slots the module started, in slot order, and the packets it stored in one.
  std::vector<int> Slots();
  std::vector<std::vector<std::uint8_t>> Stored(int slot);

  void OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) override;
  void OnEscape(std::uint32_t function, ScriptedLine& line) override;
  std::uint32_t ModemStatus(ScriptedLine& line) override;
  void OnClose() override;

 private:
  std::mutex mutex_;
  std::map<int, std::vector<std::uint8_t>> records_;  // slot -> packets stored, joined
  qvsim::Module module_;
  int identifications_ = 0;
};

// A port whose DSR is wired to RTS but whose data lines carry nothing.
class SilentBoard : public LinePeer {
 public:
  void OnEscape(std::uint32_t function, ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (function == serial::kSetRts) rts_ = true;
    if (function == serial::kClrRts) rts_ = false;
  }
  std::uint32_t ModemStatus(ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return rts_ ? serial::kMsDsrOn : 0;
  }

 private:
  std::mutex mutex_;
  bool rts_ = false;
};

}  // namespace testing_support
