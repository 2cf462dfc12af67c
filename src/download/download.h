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
// blink, and the failure that ends the slot.
class SlotObserver {
 public:
  virtual ~SlotObserver() = default;
  virtual void Step(int slot) = 0;
  virtual void ToggleIndicator() = 0;
  virtual void Error(const std::string& text) = 0;
};

// The observer of a download run: the progress window's bar and indicator, and the
// error reported as a status line with its dialog.
class ProgressSlotObserver : public SlotObserver {
 public:
  explicit ProgressSlotObserver(Program& program) : program_(program) {}
  void Step(int slot) override;
  void ToggleIndicator() override;
  void Error(const std::string& text) override;

 private:
  Program& program_;
};

// The version rule of a download: the module's version text ("v" major "." minor) read
// as 10 * major + minor, and whether an image for `model` may go to that version.
std::int32_t VersionNumber(const std::string& versionText);
bool VersionAccepted(std::uint8_t model, const std::string& versionText);
// The text a refused version is reported with: 021 naming the image's company, 022
// when it names none.
std::string VersionRefusalText(const image::ObjectImage& image);

int SelectDevice(Program& program);
// Sends slot `slot` of `image` to the module of `model` on the open `port`; true when
// every packet was stored.
bool DownloadSlot(TSerial& port, const image::ObjectImage& image, std::uint8_t model, int slot,
                  SlotObserver& observer);
void RunDownload(Program& program);
