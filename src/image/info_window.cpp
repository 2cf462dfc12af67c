// Placeholder: the information window's content is built by its own change.
#include "image/info_window.h"

InfoWindowContent MakeInfoWindowContent(const image::ObjectImage&) { return {}; }
