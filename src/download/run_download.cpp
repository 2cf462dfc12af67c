// The download run: scan, choose the target, check its version, send the slots.
#include <string>

#include "download/download.h"
#include "gui/gui.h"
#include "identify/scan.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "run/program.h"

void RunDownload(Program& program) {
  Gui& gui = program.gui;
  const image::ObjectImage& image = program.ObjectImage;
  const std::uint8_t model = image.DeviceType();

  gui.SetCursor(Cursor::Hourglass);

  // The image's product text names its model from now on, for this job and every later
  // one of the process; a product of its own marks the run as a custom product.
  const std::string product = image.Product();
  std::string& modelName = program.ModelNames[model];
  if (product != modelName) program.CustomProduct = true;
  modelName = product;

  if (image.SlotCount() == 0) {
    // Nothing would be sent, so success would be false; the job still ends with a line.
    ReportStatus(program, EVT, "045-Nothing to download: the image holds no program slots.");
    gui.SetCursor(Cursor::Default);
    return;
  }

  program.ProgressForm->Open(true, "");
  ScanPorts(program, model);

  gui.SetCursor(Cursor::Default);
}
