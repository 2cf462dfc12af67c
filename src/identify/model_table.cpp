// Placeholder: the model table is built by its own change.
#include "identify/model_table.h"

namespace identify {
std::uint8_t ProbeByte(std::uint8_t) { return 0; }
bool InResponseSet(std::uint8_t, std::uint8_t) { return false; }
bool InDownloadCompat(std::uint8_t, std::uint32_t) { return false; }
}  // namespace identify
