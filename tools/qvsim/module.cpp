#include "qvsim/module.h"

#include <utility>

namespace qvsim {
namespace {

constexpr std::uint8_t kHandshake[] = {0x51, 0x56, 0x37};
constexpr std::uint8_t kVersionQuery = 0x00;
constexpr std::uint8_t kSuffix24Bit = 0x20;

// The first byte of every identification: model B's handshake, or a probe byte of
// models C to F.
bool BeginsIdentification(std::uint8_t byte) {
  switch (byte) {
    case kHandshake[0]:
    case 0x65:
    case 0x58:
    case 0x50:
    case 0x49:
      return true;
    default:
      return false;
  }
}

}  // namespace

Module::Module(ModuleConfig config, ExchangeStart start, RecordSink record)
    : config_(std::move(config)), start_(start), record_(std::move(record)) {
  state_ = FreshState();
}

Module::State Module::FreshState() const {
  return start_ == ExchangeStart::kPause ? State::kWaitIdent : State::kIdle;
}

std::uint8_t Module::ProbeByte() const {
  switch (config_.model) {
    case 'C':
      return 0x65;
    case 'D':
      return 0x58;
    case 'E':
      return 0x50;
    case 'F':
      return 0x49;
    default:
      return 0;
  }
}

std::uint8_t Module::IdentAnswer() const {
  std::uint8_t answer = static_cast<std::uint8_t>(ProbeByte() + config_.version);
  // For versions 0 to 15 the sum leaves bit 0x20 clear on E and F, so the flag can be ORed in: E
  // with version 4 gives 0x50 + 4 = 0x54, and 0x74 with suffix24.
  if ((config_.model == 'E' || config_.model == 'F') && config_.suffix24) answer |= kSuffix24Bit;
  return answer;
}

bool Module::Dsr() const {
  return config_.attachment == Attachment::kModule && config_.link && rts_;
}

void Module::SetDtr(bool on) {
  // A reset needs DTR to fall while the break is held; a DTR already low arms nothing. The end of
  // the break then carries it out in SetBreak.
  if (break_ && dtr_ && !on) resetArmed_ = true;
  dtr_ = on;
}

bool Module::SetBreak(bool on) {
  const bool wasOn = break_;
  break_ = on;
  if (on && !wasOn) resetArmed_ = false;
  if (!on && wasOn && resetArmed_) {
    resetArmed_ = false;
    Restart();
    return true;
  }
  return false;
}

void Module::HostClosed() {
  EndExchange();
  rts_ = dtr_ = break_ = resetArmed_ = false;
  haveLast_ = false;
}

void Module::Restart() {
  EndExchange();
  state_ = State::kWaitIdent;
  haveLast_ = false;
}

// A second call in a row finds inSlot_ and identified_ false, so it neither records again nor
// touches nextOrdinal_. Receive can make two such calls for one byte.
void Module::EndExchange() {
  if (inSlot_) {
    Record();
    inSlot_ = false;
  } else if (identified_ && config_.model == 'B') {
    // An identification with no slot after it is the scan's probe: the slots of the
    // download that follows count from 0 again.
    nextOrdinal_ = 0;
  }
  identified_ = false;
  heldZero_ = false;
  packet_.clear();
  handshakeStep_ = 0;
  state_ = FreshState();
}

void Module::Record() {
  if (record_) record_(slot_, stored_);
}

void Module::StartSlot(int slot) {
  inSlot_ = true;
  slot_ = slot;
  packetIndex_ = 0;
  stored_.clear();
  ++slotStarts_[slot];
  Record();
}

const Fault* Module::FindFault(FaultKind kind, int slot, int packet) const {
  for (const Fault& f : config_.faults) {
    if (f.kind != kind || f.slot != slot) continue;
    if (f.times > 0 && SlotStarts(slot) > f.times) continue;
    if (f.packet == packet || (kind == FaultKind::kVanish && packet >= f.packet)) return &f;
  }
  return nullptr;
}

void Module::PacketByte(std::uint8_t byte, std::vector<std::uint8_t>& out, bool echoed) {
  if (packet_.empty() && FindFault(FaultKind::kVanish, slot_, packetIndex_) != nullptr) {
    vanished_ = true;
    return;
  }
  packet_.push_back(byte);
  if (!echoed && FindFault(FaultKind::kNoEcho, slot_, packetIndex_) == nullptr) {
    out.push_back(byte);
  }
  if (packet_.size() < static_cast<std::size_t>(kPacketSize)) return;

  const bool silent = FindFault(FaultKind::kNoStatus, slot_, packetIndex_) != nullptr;
  const Fault* status = FindFault(FaultKind::kStatus, slot_, packetIndex_);
  const std::uint8_t value = status != nullptr ? status->status : 0;
  if (!silent) {
    out.push_back(value);
    if (value == 0) {
      stored_.insert(stored_.end(), packet_.begin(), packet_.end());
      Record();
    }
  }
  packet_.clear();
  ++packetIndex_;
}

std::vector<std::uint8_t> Module::Receive(std::uint8_t byte, double ms) {
  if (config_.attachment == Attachment::kNone) return {};
  if (config_.attachment == Attachment::kEcho) return {byte};
  if (vanished_ || break_) return {};

  std::vector<std::uint8_t> out;
  const bool paused = haveLast_ && ms - lastMs_ >= kPauseMs;
  haveLast_ = true;
  lastMs_ = ms;

  if (heldZero_) {
    heldZero_ = false;
    if (paused) {
      // The held 0x00 was the slot's end byte.
      EndExchange();
    } else {
      // It began a packet (and was echoed when it came).
      PacketByte(0x00, out, true);
      if (vanished_) return out;
    }
  }
  // A host that is slow between two bytes of an exchange has not reset the module:
  // on a pty the pause ends the exchange only when an identification follows it.
  if (paused && start_ == ExchangeStart::kPause && BeginsIdentification(byte)) EndExchange();

  switch (state_) {
    case State::kIdle:
      out.push_back(byte);
      break;

    case State::kWaitIdent:
      out.push_back(byte);
      if (config_.model == 'B') {
        if (byte == kHandshake[0]) {
          out.push_back(config_.wrongHandshakeAnswer ? 0x00
                                                     : static_cast<std::uint8_t>(0x100 - byte));
          handshakeStep_ = 1;
          state_ = State::kHandshake;
        }
      } else if (byte == ProbeByte()) {
        out.push_back(IdentAnswer());
        identified_ = true;
        state_ = State::kSlotByte;
      }
      break;

    case State::kHandshake:
      out.push_back(byte);
      if (handshakeStep_ < 3 && byte == kHandshake[handshakeStep_]) {
        out.push_back(static_cast<std::uint8_t>(0x100 - byte));
        ++handshakeStep_;
      } else if (handshakeStep_ == 3 && byte == kVersionQuery) {
        if (config_.versionByte) out.push_back(config_.version);
        identified_ = true;
        state_ = State::kPackets;
      } else if (byte == kHandshake[0]) {
        out.push_back(static_cast<std::uint8_t>(0x100 - byte));
        handshakeStep_ = 1;
      } else {
        handshakeStep_ = 0;
        state_ = State::kWaitIdent;
      }
      break;

    case State::kSlotByte:
      out.push_back(byte);
      if (byte <= kLastSlotByte) {
        StartSlot(byte);
        state_ = State::kPackets;
      }
      break;

    case State::kPackets:
      if (!inSlot_) StartSlot(nextOrdinal_++);
      if (packet_.empty() && byte == 0x00) {
        HoldZero(out);
        break;
      }
      PacketByte(byte, out);
      break;
  }
  return out;
}

// The end byte or the first byte of a packet: the next byte, or a pause, tells. The
// board echoes it at once all the same, as it echoes every byte: a host that discards
// its input must wait for that echo too.
void Module::HoldZero(std::vector<std::uint8_t>& out) {
  heldZero_ = true;
  if (FindFault(FaultKind::kVanish, slot_, packetIndex_) == nullptr) out.push_back(0x00);
}

}  // namespace qvsim
