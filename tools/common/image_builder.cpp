// Placeholder: the image builder is built with qvimage.
#include "image_builder.h"

namespace qv {
std::vector<Packet> GeneratedPackets(int, int) { return {}; }
image::ObjectImage BuildImage(const ImageSpec&) { return {}; }
void Seal(image::ObjectImage&) {}
}  // namespace qv
