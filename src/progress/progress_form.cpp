// Placeholder: the progress window's model is built by its own change.
#include "progress/progress_form.h"

TProgressForm::TProgressForm(Program& program) : program_(program) { SetRowCount(2); }
void TProgressForm::FormShow() {}
void TProgressForm::StepIt(int) {}
int TProgressForm::Open(bool, const std::string&) { return -1; }
void TProgressForm::AssignProgressBars() {}
void TProgressForm::FormClose() {}
void TProgressForm::RefreshDisplay() {}
bool TProgressForm::PortStatusSelectCell(int, int) { return false; }
void TProgressForm::PortStatusMouseDown(int, int) {}
void TProgressForm::SetRowCount(int rows) { cells_.resize(static_cast<std::size_t>(rows)); }
const std::string& TProgressForm::Cell(int column, int row) const {
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}
void TProgressForm::SetCell(int column, int row, const std::string& text) {
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}
