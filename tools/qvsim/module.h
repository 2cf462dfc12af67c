// The simulated Quorvatrine module (or what else hangs on a port): bytes and line
// signals in, bytes out. No I/O here, so every exchange can be driven from a table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace qvsim {

inline constexpr int kPacketSize = 18;
// On a line without signals, a pause this long before an identification byte ends
// the exchange (and after a held 0x00, the slot).
inline constexpr double kPauseMs = 40.0;
inline constexpr int kLastSlotByte = 7;

enum class Attachment { kNone, kEcho, kModule };

enum class FaultKind { kStatus, kNoStatus, kNoEcho, kVanish };

struct Fault {
  FaultKind kind = FaultKind::kStatus;
  int slot = 0;
  int packet = 0;
  std::uint8_t status = 0;  // kStatus only
  // 0: every time; N: only the first N times the slot starts (an intermittent contact:
  // the module's next download gets past it).
  int times = 0;
};

struct ModuleConfig {
  Attachment attachment = Attachment::kModule;
  char model = 'C';          // 'B' to 'F'
  std::uint8_t version = 0;  // B: major << 4 | minor; C to F: the minor version
  bool suffix24 = false;     // E and F: "24" rather than "40"
  bool link = true;          // the board ties DSR to RTS
  std::vector<Fault> faults;
  // Model B's identification faults (the in-process tests use them): no version byte
  // after the handshake, and a wrong answer to the handshake's first byte.
  bool versionByte = true;
  bool wrongHandshakeAnswer = false;
};

// What starts a fresh exchange: the reset pulse on a line with signals, or a pause
// between bytes where the line has no signals (a pty).
enum class ExchangeStart { kReset, kPause };

class Module {
 public:
  // Called with the packets stored so far in a slot: at its start, after each stored
  // packet and at its end.
  using RecordSink = std::function<void(int slot, const std::vector<std::uint8_t>& packets)>;

  Module(ModuleConfig config, ExchangeStart start, RecordSink record);

  // One byte from the host, fully arrived at `ms`; gives the bytes sent back, in order.
  std::vector<std::uint8_t> Receive(std::uint8_t byte, double ms);

  void SetRts(bool on) { rts_ = on; }
  void SetDtr(bool on);
  // True when the break's end completed a reset pulse (DTR high, then low, under the
  // break): the module restarted and waits for an identification byte.
  bool SetBreak(bool on);
  bool Rts() const { return rts_; }
  bool Dtr() const { return dtr_; }
  bool Break() const { return break_; }
  bool Dsr() const;

  // The host let go of the port: the exchange (and a slot in it) ends, signals drop.
  void HostClosed();

  // True from an answered identification until its exchange ends.
  bool Identified() const { return identified_; }

 private:
  enum class State { kIdle, kWaitIdent, kHandshake, kSlotByte, kPackets };

  void EndExchange();
  void Restart();
  void StartSlot(int slot);
  void Record();
  // `echoed`: the byte went back when it came (a held 0x00).
  void PacketByte(std::uint8_t byte, std::vector<std::uint8_t>& out, bool echoed = false);
  void HoldZero(std::vector<std::uint8_t>& out);
  const Fault* FindFault(FaultKind kind, int slot, int packet) const;
  int SlotStarts(int slot) const {
    const auto it = slotStarts_.find(slot);
    return it == slotStarts_.end() ? 0 : it->second;
  }
  State FreshState() const;
  std::uint8_t ProbeByte() const;
  std::uint8_t IdentAnswer() const;

  ModuleConfig config_;
  ExchangeStart start_;
  RecordSink record_;

  bool rts_ = false, dtr_ = false, break_ = false;
  bool resetArmed_ = false;
  bool vanished_ = false;

  State state_;
  int handshakeStep_ = 0;  // model B: handshake bytes answered so far
  bool identified_ = false;
  bool haveLast_ = false;
  double lastMs_ = 0;

  bool inSlot_ = false;
  int slot_ = 0;
  std::map<int, int> slotStarts_;  // how often each slot has started
  int packetIndex_ = 0;
  int nextOrdinal_ = 0;  // model B: the number of the next slot
  bool heldZero_ = false;
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> stored_;
};

}  // namespace qvsim
