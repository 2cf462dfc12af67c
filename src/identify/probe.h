// The identification exchange and the loopback test on one open port.
#pragma once

#include <cstdint>
#include <string>

#include "identify/model_table.h"

class Clock;
class TSerial;

namespace identify {

// In the names the probe gives the models, an empty name gives the bare suffix.

// The naming rule: with a product of its own (customProduct), only the image's model
// keeps its name; every other model is named by its suffix alone.
ModelNameList ProbeNames(const ModelNameList& modelNames, bool customProduct,
                         std::uint8_t imageModel);

}  // namespace identify

// Resets the module on `port` and asks whether it is of `model` (2 to 6); true when it
// answered as one. The outputs always hold the last exchange's account: the device name
// (from `names`) and version of a recognised module, "Yes"/"No" for the echo, and the
// model found (0 for none). A model outside 2 to 6 has no exchange: false at once, the
// line untouched. The reset pulse is timed by `clock`.
bool ProbeModel(TSerial& port, Clock& clock, std::uint8_t model,
                const identify::ModelNameList& names, std::string& deviceName, std::string& version,
                std::string& echo, std::uint8_t& foundModel);

// "Yes" when the port's DSR follows its RTS (off with RTS low, on 2 ms by `clock` after
// RTS went high), else "No". RTS ends low.
std::string LoopbackTest(TSerial& port, Clock& clock);
