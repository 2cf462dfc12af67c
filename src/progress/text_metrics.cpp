// Placeholder: the text metrics are built with the progress window's model.
#include "progress/text_metrics.h"

namespace progress {

int SansSerifTextWidth(const std::string& text) { return static_cast<int>(text.size()) * 6; }

}  // namespace progress
