// The entry of the Qt module: the tool's windows, once a display answers.
#include <string>

#include "toolkit/qt/qt_gui.h"
#include "toolkit/qt/qt_platform.h"

extern "C" __attribute__((visibility("default"))) Toolkit* DownloaderMakeQtGui() {
  const std::string platform = qtgui::ReachablePlatform();
  if (platform.empty()) return nullptr;
  return new QtGui(platform);
}
