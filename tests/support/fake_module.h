// A Quorvatrine module on the scripted line: it echoes every byte, answers the
// identification of its own model after a reset, and wires DSR to RTS (or not). Each
// instance serves one port, driven by one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "support/scripted_port.h"

namespace testing_support {

class FakeModule : public LinePeer {
 public:
  enum class Dsr { FollowsRts, AlwaysOn, AlwaysOff };

  // A module of `model` (2 to 6). For model B `answer` is the version byte, else the
  // answer byte to its probe.
  FakeModule(std::uint8_t model, int answer, Dsr dsr = Dsr::FollowsRts)
      : model_(model), answer_(answer), dsr_(dsr) {}

  bool sendVersionByte = true;             // model B: the version byte after the handshake
  bool wrongHandshakeAnswer = false;       // model B: the first answer is not 256 - byte
  std::vector<std::uint8_t> noiseOnReset;  // bytes the board emits while DTR is high

  void OnWrite(const std::vector<std::uint8_t>& bytes, ScriptedLine& line) override {
    for (std::uint8_t b : bytes) {
      line.Feed(b);
      std::vector<std::uint8_t> reply;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = Answer(b);
      }
      if (!reply.empty()) line.Feed(reply);
    }
  }

  void OnEscape(std::uint32_t function, ScriptedLine& line) override {
    std::vector<std::uint8_t> noise;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (function == comm::kSetRts) rts_ = true;
      if (function == comm::kClrRts) rts_ = false;
      if (function == comm::kSetDtr) noise = noiseOnReset;
      if (function == comm::kClrBreak) step_ = 0;  // restarted: waits for identification
    }
    if (!noise.empty()) line.Feed(noise);
  }

  std::uint32_t ModemStatus(ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool on = dsr_ == Dsr::AlwaysOn || (dsr_ == Dsr::FollowsRts && rts_);
    return on ? comm::kMsDsrOn : 0;
  }

 private:
  static constexpr std::uint8_t kProbe[7] = {0, 0, 0, 0x65, 0x58, 0x50, 0x49};
  static constexpr std::uint8_t kHandshake[3] = {0x51, 0x56, 0x37};

  std::vector<std::uint8_t> Answer(std::uint8_t b) {
    if (step_ < 0) return {};
    if (model_ == 2) {
      if (step_ < 3 && b == kHandshake[step_]) {
        const bool wrong = wrongHandshakeAnswer && step_ == 0;
        ++step_;
        return {static_cast<std::uint8_t>(wrong ? 0x00 : 256 - b)};
      }
      if (step_ == 3 && b == 0x00) {
        step_ = -1;
        if (!sendVersionByte) return {};
        return {static_cast<std::uint8_t>(answer_)};
      }
      step_ = -1;
      return {};
    }
    const bool mine = step_ == 0 && b == kProbe[model_];
    step_ = -1;
    if (!mine) return {};
    return {static_cast<std::uint8_t>(answer_)};
  }

  std::uint8_t model_;
  int answer_;
  Dsr dsr_;
  std::mutex mutex_;
  bool rts_ = false;
  int step_ = -1;  // -1: not listening until the next reset
};

// A port whose DSR is wired to RTS but whose data lines carry nothing.
class SilentBoard : public LinePeer {
 public:
  void OnEscape(std::uint32_t function, ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (function == comm::kSetRts) rts_ = true;
    if (function == comm::kClrRts) rts_ = false;
  }
  std::uint32_t ModemStatus(ScriptedLine&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return rts_ ? comm::kMsDsrOn : 0;
  }

 private:
  std::mutex mutex_;
  bool rts_ = false;
};

}  // namespace testing_support
