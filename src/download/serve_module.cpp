// Serving one module: the one path from an identified module to its outcome.
#include "download/serve_module.h"

#include <algorithm>

#include "image/object_image.h"
#include "serial/tserial.h"

namespace {

// Counts what goes out and keeps the failure, passing every step on.
class CountingObserver : public SlotObserver {
 public:
  explicit CountingObserver(ModuleObserver& next) : next_(next) {}
  void Step(int slot) override {
    ++stored;
    next_.Step(slot);
  }
  void ToggleIndicator() override { next_.ToggleIndicator(); }
  void Error(report::Status status) override {
    failure = status;
    next_.Error(status);
  }
  void Written() override { next_.Written(); }

  int stored = 0;
  report::Status failure = report::Status::kHardwareFailure;

 private:
  ModuleObserver& next_;
};

}  // namespace

bool NameModelByProduct(identify::ModelNameList& names, const image::ObjectImage& image) {
  std::string& modelName = identify::ModelName(names, image.DeviceType());
  const bool ownProduct = image.Product() != modelName;
  modelName = image.Product();
  return ownProduct;
}

int ImagePackets(const image::ObjectImage& image) {
  int total = 0;
  const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
  for (int s = 0; s < slots; ++s)
    total += std::min<int>(image.PacketCount(static_cast<std::size_t>(s)),
                           static_cast<int>(image::kPacketsPerSlot));
  return total;
}

TSerial* OpenModulePort::Take(std::uint32_t& error) {
  error = 0;
  return &port_;
}

void OpenModulePort::GiveBack() { port_.Close(); }

std::string ModuleOutcome::Text(const std::string& portName) const {
  return end == End::kNotOpened ? OpenFailureText(portName, openError) : report::StatusText(status);
}

StatusKind ModuleOutcome::Kind() const {
  return end == End::kNotOpened ? ERR : report::Entry(status.status).kind;
}

ModuleOutcome ServeModule(ModulePort& port, Clock& clock, const image::ObjectImage& image,
                          const std::string& modelName, const PortScanResult& identity,
                          ModuleObserver& observer) {
  const std::uint8_t model = image.DeviceType();
  ModuleOutcome outcome;
  auto end = [&] {
    observer.Ended(outcome);
    return outcome;
  };

  // A module of another model, or none, is no target; a refused version gets nothing.
  if (identity.foundModel == 0 || identity.foundModel != model) {
    outcome.status = {report::Status::kNoDevice, {modelName}};
    return end();
  }
  if (!VersionAccepted(model, identity.version)) {
    outcome.status = {VersionRefusal(image), {image.Company()}};
    return end();
  }

  TSerial* open = port.Take(outcome.openError);
  if (open == nullptr) {
    outcome.end = ModuleOutcome::End::kNotOpened;
    return end();
  }
  observer.SlotsBegin();
  CountingObserver counting(observer);
  const int slots = std::min<int>(image.SlotCount(), static_cast<int>(image::kSlotRecords));
  bool allStored = true;
  for (int s = 0; s < slots && allStored; ++s) {
    ++outcome.slots;
    allStored = DownloadSlot(*open, clock, image, model, s, counting);
  }
  port.GiveBack();
  outcome.packets = counting.stored + (allStored ? 0 : 1);
  if (allStored) {
    outcome.end = ModuleOutcome::End::kStored;
    outcome.status = {report::Status::kDownloadSuccessful, {}};
  } else {
    outcome.end = ModuleOutcome::End::kFailed;
    outcome.status = {counting.failure, {}};
  }
  return end();
}
