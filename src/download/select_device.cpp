// Device selection: which scanned port receives the image.
#include <string>

#include "base/base.h"
#include "download/download.h"
#include "gui/gui.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"

int SelectDevice(TProgressForm& form, const std::vector<std::string>& ports, std::int32_t model,
                 const std::string& modelName, bool noPrompts, const report::Reporter& report) {
  int result = kNoTarget;
  int count = 0;
  // A row that found no module reads 0 (or nothing), so only a real model can match:
  // an image for a model the scan never reports finds no target instead of a silent port.
  for (int r = 1; r < form.RowCount(); ++r) {
    const std::int32_t found = LeadingNumber(form.Cell(TProgressForm::kModelColumn, r));
    if (found >= 1 && found == model) {
      form.SetCell(TProgressForm::kMatchColumn, r, "+");
      ++count;
      result = r - 1;
    }
  }

  if (count == 0) {
    report.Report(report::Status::kNoDevice, {modelName});
    form.Close();
    return kNoTarget;
  }

  if (count >= 2) {
    form.Close();  // a visible window cannot become modal
    if (noPrompts)
      report.Report(report::Status::kDuplicateDevices);
    else
      report.Report(report::Status::kDuplicatesToChoose);
    const int choice = form.Open(
        false,
        "There is more than one device connected to your computer. Please click on the desired "
        "unit from the list below and click the download button.");
    const int chosen = form.Selection().top - 1;
    if (choice == kModalRetry && chosen >= 0 && chosen < static_cast<int>(ports.size())) {
      result = chosen;
      report.Report(report::Status::kDeviceSelected, {ports[static_cast<std::size_t>(result)]});
      form.Open(false, "");
    } else {
      if (!noPrompts) report.Report(report::Status::kSelectionCancelled);
      return kNoTarget;
    }
  }

  form.ScrollIntoView(result + 1);
  return result;
}
