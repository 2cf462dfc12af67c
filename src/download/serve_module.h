// Serving one module on one port: the identification's match with the image's model, the
// version rule and its refusal, every slot, and the outcome. The tool's download run and
// the production station both serve through here, each with an observer of its own.
#pragma once

#include <cstdint>
#include <string>

#include "download/download.h"
#include "identify/model_table.h"
#include "identify/scan.h"
#include "report/status_catalogue.h"

class Clock;
class TSerial;

namespace image {
struct ObjectImage;
}

// The product-name rule: the image's product text names its model in `names`. True when
// it differs from the name the model had, i.e. the image names a product of its own.
bool NameModelByProduct(identify::ModelNameList& names, const image::ObjectImage& image);

// Packets the image sends in all: each slot's count, at most a slot's capacity.
int ImagePackets(const image::ObjectImage& image);

// The port a module is served on, taken only once the slots are to go out (the tool's
// run borrows it from its pool then; the station holds it since the identification) and
// given back as soon as the last slot has ended.
class ModulePort {
 public:
  virtual ~ModulePort() = default;
  // The open port, or null with the open's system code in `error`.
  virtual TSerial* Take(std::uint32_t& error) = 0;
  virtual void GiveBack() = 0;
};

// A port that is open already: the station's, held since it identified the module.
class OpenModulePort : public ModulePort {
 public:
  explicit OpenModulePort(TSerial& port) : port_(port) {}
  TSerial* Take(std::uint32_t& error) override;
  void GiveBack() override;

 private:
  TSerial& port_;
};

// What serving a module came to.
struct ModuleOutcome {
  enum class End {
    kStored,     // every slot stored: 044
    kRefused,    // nothing sent: not the image's model (023), or its version (021, 022)
    kFailed,     // a packet was not stored: 024, 025
    kNotOpened,  // the port could not be taken for the slots
  };
  End end = End::kRefused;
  report::StatusLine status{report::Status::kNoDevice, {}};  // unless kNotOpened
  std::uint32_t openError = 0;                               // kNotOpened: the open's code
  int slots = 0;                                             // slots whose transfer began
  int packets = 0;  // packets sent, the one that failed included

  bool Stored() const { return end == End::kStored; }
  // The outcome's text as the tool writes it for `portName`: "NNN-..." or the open failure.
  std::string Text(const std::string& portName) const;
  StatusKind Kind() const;
};

// What serving tells as it goes, on the serving thread: the slot transfer's steps and its
// failure (SlotObserver), the moment the slots begin, and the outcome, once the port has
// been given back.
class ModuleObserver : public SlotObserver {
 public:
  virtual void SlotsBegin() {}
  virtual void Ended(const ModuleOutcome& outcome) { (void)outcome; }
};

// Serves the image to the module `identity` found on `port`: a module of another model
// gets 023 (named by `modelName`), a version the model does not accept 021 or 022, both
// without the port being taken; otherwise every slot goes out until one fails.
ModuleOutcome ServeModule(ModulePort& port, Clock& clock, const image::ObjectImage& image,
                          const std::string& modelName, const PortScanResult& identity,
                          ModuleObserver& observer);
