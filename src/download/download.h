// Device selection, slot transfer and the download run.
#pragma once

#include <cstdint>
#include <string>

struct Program;
class TSerial;

namespace image {
struct ObjectImage;
}

inline constexpr int kNoTarget = -10;

// What a slot transfer tells as it goes: a packet stored, the transmit indicator's
// blink, and the failure that ends the slot. Written() comes each time a write to the
// module has gone out and the line waits for the answer: the time for slow work.
class SlotObserver {
 public:
  virtual ~SlotObserver() = default;
  virtual void Step(int slot) = 0;
  virtual void ToggleIndicator() = 0;
  virtual void Error(const std::string& text) = 0;
  virtual void Written() {}
};

// The observer of a download run: the progress window's bar and indicator, and the
// error reported as a status line with its dialog.
// The window is painted in the echo waits (TProgressForm::DeferRepaints) while it lives.
class ProgressSlotObserver : public SlotObserver {
 public:
  explicit ProgressSlotObserver(Program& program);
  ~ProgressSlotObserver() override;
  ProgressSlotObserver(const ProgressSlotObserver&) = delete;
  ProgressSlotObserver& operator=(const ProgressSlotObserver&) = delete;
  void Step(int slot) override;
  void ToggleIndicator() override;
  void Error(const std::string& text) override;
  void Written() override;

 private:
  Program& program_;
};

int SelectDevice(Program& program);
// Sends slot `slot` of `image` to the module of `model` on the open `port`; true when
// every packet was stored.
bool DownloadSlot(TSerial& port, const image::ObjectImage& image, std::uint8_t model, int slot,
                  SlotObserver& observer);
void RunDownload(Program& program);
