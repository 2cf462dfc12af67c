#include "progress/progress_form.h"

#include <algorithm>

#include "base/clock.h"
#include "gui/gui.h"
#include "gui/text_metrics.h"
#include "image/object_image.h"
#include "progress/bar.h"
#include "progress/progress_view.h"

namespace {

const std::string kEmpty;
constexpr int kGridHeightScrolling = 137;  // the header and six ports in view
constexpr int kScrollBarWidth = 16;
constexpr int kPanelRowHeight = 23;
// The least room between the panel's edge and the controls it holds (as the design has
// it for four slots, where the last label ends on the panel's edge).
constexpr int kPanelMargin = 0;
constexpr int kPanelWidth = 336;
// The transmit indicator's top below the grid's top for the top row in view: the
// border, the header row and half a row, less half the indicator.
constexpr int kTXStatusOffset = 25;
// The message's design size; a narrower window narrows it and more lines make it taller.
constexpr int kMessageWidth = 282;
constexpr int kMessageHeight = 39;
// Room the message's edit keeps free of text at its sides, and the least room between
// its right edge and the window's (whose dialog border takes 3 pixels each side).
constexpr int kMessagePadding = 6;
constexpr int kMessageMargin = 8;
constexpr int kFrameWidth = 6;
// Room a cell keeps free of text: its text starts 2 pixels in, and as much again is kept
// before the grid line.
constexpr int kCellPadding = 4;

}  // namespace

int TProgressForm::Gauge::Percent() const {
  return progress::FillBar(progress, maximum, 1).percent;
}

int TProgressForm::Gauge::Filled(int span) const {
  return progress::FillBar(progress, maximum, span).filled;
}

TProgressForm::TProgressForm(ProgressView& gui, Dialogs& dialogs,
                             const std::vector<std::string>& ports, const image::ObjectImage& image,
                             Clock& clock)
    : gui_(gui), dialogs_(dialogs), clock_(clock), ports_(ports), image_(image) {
  for (int n = 0; n < kSlots; ++n) {
    Gauge& g = Slots[static_cast<std::size_t>(n)];
    // Slots are 24 pixels apart: slot 2 has its label at 72 and its bar at 70. Only the first
    // shows until AssignProgressBars has read the image.
    g.labelRect = Rect{5, 24 + 24 * n, 87, 19};
    g.barRect = Rect{98, 22 + 24 * n, 231, 19};
    g.visible = n == 0;
    g.progress = 0;
  }
  SetRowCount(2);
}

void TProgressForm::FormShow() {
  static const char* const kHeaders[5] = {
      "Port:", "Device Type:", "Version:", "Loopback:", "Echo:"};
  for (int c = 0; c < 5; ++c) SetCell(c, 0, kHeaders[c]);
  ProgressView& gui = gui_;
  ColWidths[0] = gui.GridTextWidth("COM99:") + 5;
  ColWidths[1] = gui.GridTextWidth("No Quorvatrine Found") + 15;
  // A width of 0 hides the version column but keeps its index, so the later columns keep their
  // numbers.
  ColWidths[2] = CustomProduct ? 0 : gui.GridTextWidth("Version:") + 8;
  ColWidths[3] = gui.GridTextWidth("Loopback:") + 8;
  ColWidths[4] = gui.GridTextWidth("Echo:") + 8;
  // Must follow the widths above, since the grid and form widths are summed from them.
  RefreshDisplay();
}

void TProgressForm::StepIt(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Gauge& g = Slots[static_cast<std::size_t>(slot)];
  const int shownBefore = g.Percent();
  // Stops at maximum, so surplus steps neither overfill the gauge nor cause a repaint. With a
  // maximum of 500 the percentage, and so the gauge, changes on each fifth step.
  if (g.progress < g.maximum) ++g.progress;
  // Nothing pumps messages while slots go out, so a changed gauge repaints itself.
  if (g.Percent() != shownBefore) RepaintOnly(RepaintPart::Gauge, slot);
}

int TProgressForm::Open(bool clearRows, const std::string& message) {
  ClearRows = clearRows;
  EMessageText = message;
  // A selection left from an earlier opening must not count as this choice.
  selection_ = GridSelection{};
  ProgressView& gui = gui_;

  if (message.empty()) {
    EMessageVisible = false;
    WarningImageVisible = false;
    // Without prompts the model is still brought up to date, though no window is shown.
    if (NoPrompts) {
      RefreshDisplay();
    } else {
      Visible = true;
      FormShow();
      gui.ShowProgress(*this);
    }
    return -1;
  }

  EMessageVisible = true;
  WarningImageVisible = true;
  // Brings the first row that may be chosen into view, at the top where SetTopRow's limit allows
  // it.
  for (int r = 1; r < RowCount(); ++r) {
    if (RowSelectable(r)) {
      SetTopRow(r);
      break;
    }
  }
  // Nothing is selected yet, so the button stays off until a press, a key or ChooseRow takes a
  // row.
  DownloadButtonEnabled = false;
  if (NoPrompts) {
    RefreshDisplay();
    return kModalCancel;
  }
  dialogs_.Beep(0);
  Visible = true;
  FormShow();
  const int result = gui.ShowProgressModal(*this);
  // The toolkit's modal show leaves the window up: the last state stays on screen a
  // moment before the window goes.
  FormClose();
  gui.CloseProgress(*this);
  Visible = false;
  return result;
}

void TProgressForm::AssignProgressBars() {
  const image::ObjectImage& image = image_;
  // The window has eight gauges; a count beyond them is a malformed image.
  const int slotCount = std::min<int>(image.SlotCount(), kSlots);
  const std::uint8_t model = image.DeviceType();
  const bool numbered = model >= 3 && model <= 6;
  for (int n = 0; n < kSlots; ++n) {
    Gauge& g = Slots[static_cast<std::size_t>(n)];
    if (n >= slotCount) {
      g.visible = false;
      continue;
    }
    g.visible = true;
    g.label = numbered ? "Firmware Slot " + std::to_string(n) : "Firmware Slot";
    g.progress = 0;
    // One StepIt per packet fills the gauge exactly. Since progress is reset here too, each
    // RefreshDisplay empties the gauges.
    g.maximum = image.PacketCount(static_cast<std::size_t>(n));
  }
  DownloadStatus.height = slotCount * kPanelRowHeight + kPanelRowHeight;
  DownloadStatus.width = kPanelWidth;
  // No control is clipped by the panel that holds it: the rows are 24 pixels apart while
  // the panel grows by 23 for each, and a grid measured in a wider font widens the gauges.
  for (const Gauge& g : Slots) {
    if (!g.visible) continue;
    const int bottom =
        std::max(g.labelRect.top + g.labelRect.height, g.barRect.top + g.barRect.height);
    // With eight slots the rows give 9 * 23 = 207, but the last label ends at 192 + 19 = 211, so
    // the panel becomes 211 high.
    DownloadStatus.height = std::max(DownloadStatus.height, bottom + kPanelMargin);
    DownloadStatus.width =
        std::max(DownloadStatus.width, g.barRect.left + g.barRect.width + kPanelMargin);
  }
}

// Runs while the window is still up, so both callers must call it before CloseProgress.
void TProgressForm::FormClose() {
  Repaint();
  clock_.Wait(100);
}

void TProgressForm::RefreshDisplay() {
  const std::vector<std::string>& ports = ports_;
  TXStatusVisible = false;

  const int rows = ports.empty() ? 2 : static_cast<int>(ports.size()) + 1;
  SetRowCount(rows);
  for (int r = 1; r < rows; ++r) {
    if (ClearRows) {
      for (int c = 0; c < kColumns; ++c) SetCell(c, r, "");
    }
    if (!ports.empty()) SetCell(kPortColumn, r, ports[static_cast<std::size_t>(r - 1)] + ":");
  }

  int gridWidth = 9;
  for (int c = 0; c < 5; ++c) gridWidth += ColWidths[static_cast<std::size_t>(c)];
  if (ScrollBarShown()) gridWidth += kScrollBarWidth;
  PortStatus.width = gridWidth;
  Form.width = PortStatus.left + PortStatus.width + 26;
  LayoutMessage();
  PortStatusText.top = EMessageVisible ? EMessage.top + EMessage.height + 25 : 10;
  ScanningText.top = PortStatusText.top;
  PortStatus.top = PortStatusText.top + PortStatusText.height;
  PortStatus.height = rows <= 6 ? rows * kRowHeight + 4 : kGridHeightScrolling;
  DownloadStatus.top = PortStatus.top + PortStatus.height + 9;
  for (Gauge& g : Slots) g.barRect.width = Form.width - 142;
  DownloadStatusVisible = !EMessageVisible;
  AssignProgressBars();
  DownloadButtonVisible = EMessageVisible;
  DownloadButton.top = PortStatus.top + PortStatus.height + 15;
  DownloadButton.left = Form.width / 2 - DownloadButton.width / 2;
  Form.height = EMessageVisible ? DownloadButton.top + DownloadButton.height + 37
                                : DownloadStatus.top + DownloadStatus.height + 37;
}

void TProgressForm::LayoutMessage() {
  // A grid narrower than its design (no Version column) narrows the window: the message
  // keeps within the window and takes as many lines as it needs there.
  EMessage.width =
      std::min(kMessageWidth, Form.width - kFrameWidth - kMessageMargin - EMessage.left);
  ProgressView& gui = gui_;
  EMessageShown =
      progress::WrapLines(EMessageText, EMessage.width - kMessagePadding,
                          [&gui](const std::string& t) { return gui.GridTextWidth(t); });
  int lines = 1;
  for (std::size_t at = EMessageShown.find("\r\n"); at != std::string::npos;
       at = EMessageShown.find("\r\n", at + 2))
    ++lines;
  EMessage.height = std::max(kMessageHeight, lines * gui.GridLineHeight());
}

// Only judges the row; selecting it is left to the caller. The button is set from the selection as
// it was before, so callers set it again after SelectRow.
bool TProgressForm::PortStatusSelectCell(int, int row) {
  const bool allowed = EMessageVisible && RowSelectable(row);
  DownloadButtonEnabled = selection_.left != -1;
  return allowed;
}

void TProgressForm::PortStatusMouseDown(int x, int y) {
  if (EMessageVisible && x <= ColWidths[0] && y >= kRowHeight) {
    // The header takes shown row 0, hence the - 1: y = 45 with top row 3 gives 2 + 3 - 1 = 4.
    const int row = y / kRowHeight + topRow_ - 1;
    if (RowSelectable(row)) SelectRow(row);
  }
  DownloadButtonEnabled = selection_.left != -1;
}

void TProgressForm::Close() {
  // The last state stays on screen for a moment before the window goes.
  FormClose();
  gui_.CloseProgress(*this);
  Visible = false;
}

void TProgressForm::Repaint() { RepaintOnly(RepaintPart::Window, -1); }

// Gauge and indicator requests are only noted while deferred; a window repaint goes out at once.
void TProgressForm::RepaintOnly(RepaintPart part, int gauge) {
  if (deferRepaints_ && part == RepaintPart::Gauge) {
    // One bit per slot merges repeated steps into a single repaint; slot 2 sets bit value 4.
    pendingGauges_ |= 1u << gauge;
    return;
  }
  if (deferRepaints_ && part == RepaintPart::TXStatus) {
    pendingTXStatus_ = true;
    return;
  }
  PendingRepaint = part;
  PendingRepaintGauge = gauge;
  gui_.RepaintProgress(*this);
  // Back to Window, so a paint that the toolkit starts by itself covers everything.
  PendingRepaint = RepaintPart::Window;
  PendingRepaintGauge = -1;
}

void TProgressForm::DeferRepaints(bool defer) {
  // What waits is painted before the flag changes, so ending the deferral loses no repaint.
  if (!defer) PaintDeferred();
  deferRepaints_ = defer;
}

void TProgressForm::PaintDeferred() {
  const bool deferring = deferRepaints_;
  // With the flag still set, RepaintOnly would note the requests again instead of painting; the
  // old state returns at the end, so deferral goes on.
  deferRepaints_ = false;
  for (int n = 0; n < kSlots; ++n) {
    if ((pendingGauges_ >> n) & 1u) RepaintOnly(RepaintPart::Gauge, n);
  }
  if (pendingTXStatus_) RepaintOnly(RepaintPart::TXStatus, -1);
  pendingGauges_ = 0;
  pendingTXStatus_ = false;
  deferRepaints_ = deferring;
}

void TProgressForm::ToggleTXStatus() {
  TXStatusColor = TXStatusColor == kGreen ? kLime : kGreen;
  RepaintOnly(RepaintPart::TXStatus, -1);
}

bool TProgressForm::MoveSelection(int step) {
  if (step == 0) return false;
  const int direction = step > 0 ? 1 : -1;
  // With no selection the start lies one row before the top row, so a single step lands on it: top
  // row 3 going down starts at 2, going up at 4.
  const int from = selection_.top >= 1 ? selection_.top : topRow_ - direction;
  // The first jump is the whole step, after that row by row. A jump past either end finds nothing,
  // which is why the page keys try a single step next.
  for (int row = from + step; row >= 1 && row < RowCount(); row += direction) {
    if (RowSelectable(row)) return SelectByKey(row);
  }
  return false;
}

bool TProgressForm::ChooseRow(int row) {
  const bool allowed = PortStatusSelectCell(kDeviceColumn, row);
  if (allowed) SelectRow(row);
  // Set again because PortStatusSelectCell looked at the selection before SelectRow changed it.
  DownloadButtonEnabled = selection_.left != -1;
  return allowed;
}

bool TProgressForm::RowSelectable(int row) const {
  // Cell gives an empty text outside the stored rows, so such a row simply cannot be chosen.
  return row >= 1 && Cell(kMatchColumn, row) == "+";
}

bool TProgressForm::RowGreyed(int row) const {
  return EMessageVisible && row >= 1 && !RowSelectable(row);
}

void TProgressForm::SetRowCount(int rows) {
  rowCount_ = std::max(rows, 1);
  // Storage only grows: rows cut off by a smaller count keep their text and reappear if the count
  // rises again.
  if (static_cast<int>(cells_.size()) < rowCount_)
    cells_.resize(static_cast<std::size_t>(rowCount_));
}

// The reference holds until cells_ grows, which SetCell and SetRowCount can cause.
const std::string& TProgressForm::Cell(int column, int row) const {
  if (column < 0 || column >= kColumns || row < 0 || row >= static_cast<int>(cells_.size())) {
    return kEmpty;
  }
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TProgressForm::SetCell(int column, int row, const std::string& text) {
  if (column < 0 || column >= kColumns || row < 0) return;
  // Makes room for the row without changing RowCount, so its text is kept but the row is not part
  // of the shown grid.
  if (row >= static_cast<int>(cells_.size())) cells_.resize(static_cast<std::size_t>(row) + 1);
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

void TProgressForm::SetTopRow(int row) {
  // With 11 rows, 10 of them data, the limit is 11 - 6 = 5 and rows 5 to 10 fill the view. When
  // everything fits, the limit is 1.
  const int lowest = std::max(1, RowCount() - kRowsInView);
  topRow_ = std::clamp(row, 1, lowest);
}

TProgressForm::GridCell TProgressForm::CellAt(int x, int y) const {
  GridCell cell;
  if (x < 0 || y < 0) return cell;
  // Each column is followed by its one-pixel grid line, which belongs to it.
  for (int c = 0, left = 0; c < kColumnsShown; ++c) {
    const int w = ColWidths[static_cast<std::size_t>(c)];
    // A width of 64 covers x from 0 to 64, and the next column starts at 65.
    if (x >= left && x < left + w + 1) {
      cell.column = c;
      break;
    }
    left += w + 1;
  }
  if (cell.column < 0) return cell;
  const int shown = y / kRowHeight;
  cell.row = shown == 0 ? 0 : shown + topRow_ - 1;
  // A place below the last row clears the column as well, so callers never get half a cell.
  if (cell.row >= RowCount() || (shown > 0 && cell.row > LastRowInView())) cell = GridCell{};
  return cell;
}

void TProgressForm::PressAt(int x, int y) {
  const GridCell cell = CellAt(x, y);
  // Column 0 is left to PortStatusMouseDown, which runs last and sets the button from the final
  // selection.
  if (cell.column >= 1 && cell.row >= 1 && PortStatusSelectCell(cell.column, cell.row))
    SelectRow(cell.row);
  PortStatusMouseDown(x, y);
}

bool TProgressForm::KeyDown(GridKey key) {
  switch (key) {
    case GridKey::Up:
      return MoveSelection(-1);
    case GridKey::Down:
      return MoveSelection(1);
    case GridKey::PageUp:
      // A page up from the first rows still reaches the first row that may be chosen.
      return MoveSelection(-kRowsInView) || MoveSelection(-1);
    case GridKey::PageDown:
      // The second move runs only if the first found no row, so one key press never moves twice.
      return MoveSelection(kRowsInView) || MoveSelection(1);
    case GridKey::Home:
    case GridKey::End: {
      const int direction = key == GridKey::Home ? 1 : -1;
      for (int row = key == GridKey::Home ? 1 : RowCount() - 1; row >= 1 && row < RowCount();
           row += direction) {
        // The search ends at the first row that may be chosen; if it is already selected, nothing
        // moves and the result is false.
        if (RowSelectable(row)) return row != selection_.top && SelectByKey(row);
      }
      return false;
    }
  }
  return false;
}

bool TProgressForm::SelectByKey(int row) {
  if (!PortStatusSelectCell(kDeviceColumn, row)) return false;
  SelectRow(row);
  // PortStatusSelectCell judged the button on the selection before the move; a key
  // press has no mouse handler after it, so the row it selected must be confirmable.
  DownloadButtonEnabled = true;
  ScrollIntoView(row);
  return true;
}

// Must stay equal to the limit in SetTopRow, or the scroll bar and the grid would disagree about
// the last position.
int TProgressForm::ScrollMaximum() const { return std::max(1, RowCount() - kRowsInView); }

// Steps may overshoot because SetTopRow clamps them; the selection stays as it is.
void TProgressForm::Scroll(GridScroll request) {
  switch (request) {
    case GridScroll::LineUp:
      SetTopRow(topRow_ - 1);
      break;
    case GridScroll::LineDown:
      SetTopRow(topRow_ + 1);
      break;
    case GridScroll::PageUp:
      SetTopRow(topRow_ - kRowsInView);
      break;
    case GridScroll::PageDown:
      SetTopRow(topRow_ + kRowsInView);
      break;
    case GridScroll::Top:
      SetTopRow(1);
      break;
    case GridScroll::Bottom:
      SetTopRow(ScrollMaximum());
      break;
  }
}

void TProgressForm::ScrollIntoView(int row) {
  // A row above the view becomes the top row, one below it the last: row 9 with top row 1 scrolls
  // to 9 - 6 + 1 = 4.
  if (row < topRow_)
    SetTopRow(row);
  else if (row >= topRow_ + kRowsInView)
    SetTopRow(row - kRowsInView + 1);
}

int TProgressForm::LastRowInView() const {
  // The first term covers a short list: with 4 rows the last one in view is 3.
  return std::min(RowCount() - 1, topRow_ + kRowsInView - 1);
}

bool TProgressForm::CellSelected(int column, int row) const {
  // SelectRow spans columns 1 to 4, so the Port column is never drawn as selected.
  return row >= 1 && column >= 1 && selection_.left != -1 && row >= selection_.top &&
         row <= selection_.bottom && column >= selection_.left && column <= selection_.right;
}

std::string TProgressForm::CellShown(int column, int row) const {
  const std::string& text = Cell(column, row);
  // A hidden column (width 0) is never drawn: nothing of it reads as cut.
  if (column < 0 || column >= kColumnsShown || text.empty() ||
      ColWidths[static_cast<std::size_t>(column)] <= 0)
    return text;
  ProgressView& gui = gui_;
  return progress::CutToWidth(text, ColWidths[static_cast<std::size_t>(column)] - kCellPadding,
                              [&gui](const std::string& t) { return gui.GridTextWidth(t); });
}

std::string TProgressForm::CellTip(int column, int row) const {
  const std::string& text = Cell(column, row);
  return CellShown(column, row) == text ? std::string() : text;
}

std::string TProgressForm::TipAt(int x, int y) const {
  const GridCell cell = CellAt(x, y);
  return cell.column < 0 ? std::string() : CellTip(cell.column, cell.row);
}

bool TProgressForm::DoubleClickAt(int x, int y) {
  PressAt(x, y);
  const GridCell cell = CellAt(x, y);
  return EMessageVisible && cell.row >= 1 && RowSelectable(cell.row) &&
         selection_.top == cell.row && DownloadButtonEnabled;
}

TProgressForm::CloseBoxAction TProgressForm::CloseBox() const {
  return Visible && EMessageVisible ? CloseBoxAction::CancelChoice : CloseBoxAction::Nothing;
}

void TProgressForm::ShowTXStatusBeside(int row) {
  // The row should be in view, since its place is counted from topRow_: with the grid at 58 and
  // top row 1, row 3 gives 58 + 25 + 38 = 121.
  txStatusRow_ = row;
  // Level with the row's middle: the grid's top, its border and header, the rows above.
  TXStatus.top = PortStatus.top + kTXStatusOffset + kRowHeight * (row - topRow_);
  TXStatusVisible = true;
}

void TProgressForm::ScanStarted() {
  // Set before the repaint, which draws the window from these fields.
  ScanningTextVisible = true;
  Repaint();
}

void TProgressForm::ScanEnded() {
  ScanningTextVisible = false;
  Repaint();
}
