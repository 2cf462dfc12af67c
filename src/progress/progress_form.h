// The progress window's model: the port grid, the slot gauges, the transmit indicator
// and the layout rules. Portable; a toolkit draws it from these fields and feeds its
// events back through the handlers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/rect.h"

class Clock;
class Dialogs;
class ProgressView;

namespace image {
struct ObjectImage;
}

struct GridSelection {
  int left = -1, top = -1, right = -1, bottom = -1;
};

class TProgressForm {
 public:
  // The form draws through `view` and beeps through `dialogs`; its rows name the ports of `ports`
  // and its gauges follow the slots of `image`, both read again each time the form is shown, so
  // both must outlive it. `clock` times the last look at the window before it closes.
  TProgressForm(ProgressView& view, Dialogs& dialogs, const std::vector<std::string>& ports,
                const image::ObjectImage& image, Clock& clock);

  // How the run presents the form, set before it is opened: without prompts nothing is
  // shown and a choice counts as cancelled; a product of its own has no version column.
  bool NoPrompts = false;
  bool CustomProduct = false;

  void FormShow();
  void StepIt(int slot);
  // Prepares and shows the window: -1 for the progress presentation; with a message,
  // the modal result of the choice (kModalRetry for Download, kModalCancel otherwise).
  int Open(bool clearRows, const std::string& message);
  void AssignProgressBars();
  void FormClose();
  void RefreshDisplay();
  bool PortStatusSelectCell(int column, int row);
  void PortStatusMouseDown(int x, int y);

  // The toolkit's close: hides the window and runs FormClose.
  void Close();
  // Repaints the window at once (no messages are pumped while slots are sent).
  void Repaint();
  // The transmit indicator's blink: green becomes lime, any other colour green.
  void ToggleTXStatus();

  // While slots are sent the line is idle between a packet's status byte and the next
  // packet's write, and busy for the ~19 ms the module takes to echo a packet. Deferred,
  // the gauges' and the indicator's repaints wait for PaintDeferred, which the transfer
  // calls once the next write has gone out, so that painting falls in the echo wait and
  // costs the line nothing. Ending the deferral paints what waits.
  void DeferRepaints(bool defer);
  void PaintDeferred();

  // An arrow key in the grid during the choice: the selection moves to the nearest "+"
  // row `step` rows away or further in that direction (from the top row in view when
  // nothing is selected), each move judged by PortStatusSelectCell as a click is; grey
  // rows are passed over. Keeps the top row so that the selected row is in view.
  // Returns whether the selection moved.
  bool MoveSelection(int step);

  // The grid's rules, asked by every toolkit, which only draws and forwards events.
  // x and y are pixels from the grid's client origin (inside its border).
  struct GridCell {
    int column = -1, row = -1;  // row 0 is the header; -1 where no cell is
  };
  GridCell CellAt(int x, int y) const;
  // A press in the grid: a data cell selects its row where the choice allows
  // (PortStatusSelectCell, the grid's own handling), then the form's mouse handler
  // (which also takes the Port column). DownloadButtonEnabled follows.
  void PressAt(int x, int y);
  // A key in the grid. Up and Down move to the nearest row that may be chosen (the first
  // such row in view when nothing is selected yet), PageUp and PageDown a page of rows,
  // Home and End to the first and last row that may be chosen. Returns whether the
  // selection moved.
  enum class GridKey { Up, Down, PageUp, PageDown, Home, End };
  bool KeyDown(GridKey key);
  // The vertical scroll bar: shown once the rows no longer fit, over the top rows
  // 1 .. ScrollMaximum() with a page of kRowsInView rows.
  bool ScrollBarShown() const { return RowCount() > kRowsInView + 1; }
  int ScrollMaximum() const;
  enum class GridScroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom };
  void Scroll(GridScroll request);
  // Scrolls the least that brings `row` into view.
  void ScrollIntoView(int row);
  // The last data row in view (the rows TopRow .. LastRowInView() are drawn).
  int LastRowInView() const;
  bool CellSelected(int column, int row) const;
  // What a cell shows: its text, or as much of it as fits its column followed by "...";
  // a cut cell gives its whole text as its tip (CellTip: empty where nothing is cut).
  std::string CellShown(int column, int row) const;
  std::string CellTip(int column, int row) const;
  // The cut cell under a point of the grid (as for CellAt), whose whole text a toolkit
  // shows as a tip there; empty where the cell is whole or no cell is.
  std::string TipAt(int x, int y) const;
  // A double click in the grid: the press selects as a press does, and on a row that may
  // be chosen during the choice it confirms the choice, as the button would. Returns
  // whether the choice is confirmed.
  bool DoubleClickAt(int x, int y);
  // The close box (and Escape): during the choice it cancels the choice; while the
  // progress is presented it does nothing, since a started download runs to its end.
  enum class CloseBoxAction { CancelChoice, Nothing };
  CloseBoxAction CloseBox() const;
  // The transmit indicator beside a row of the grid, and the row it stands beside
  // (-1 while it is hidden).
  void ShowTXStatusBeside(int row);
  int TXStatusRow() const { return TXStatusVisible ? txStatusRow_ : -1; }
  // The scan's caption: shown while the ports are scanned; the end of the scan hides it
  // and repaints, so no toolkit keeps "Scanning..." beside a filled grid.
  void ScanStarted();
  void ScanEnded();

  // A row picked without the mouse (a number typed on a terminal): judged by
  // PortStatusSelectCell as a click on it is, then DownloadButton is enabled exactly when
  // a row is selected, as after a press in the grid. Returns whether the row was taken.
  bool ChooseRow(int row);

  // What the repaint asked for last covers: the whole window, one gauge, or the transmit
  // indicator. While slots are sent a toolkit redraws only that part, so painting costs
  // the transfer nothing.
  enum class RepaintPart { Window, Gauge, TXStatus };
  RepaintPart PendingRepaint = RepaintPart::Window;
  int PendingRepaintGauge = -1;  // the slot, for RepaintPart::Gauge

  // Rows that may be chosen during the choice; the others are drawn grey then.
  bool RowSelectable(int row) const;
  bool RowGreyed(int row) const;

  // The grid PortStatus: 7 columns, row 0 the header, one fixed row and column. Cells
  // outside the row count can be written and read, as a string grid allows.
  static constexpr int kColumns = 7;
  static constexpr int kColumnsShown = 5;  // Port to Echo; the last two are the run's own
  // The PortStatus grid's columns: the port, what the scan found there, and the mark of
  // a port that holds the image's model.
  static constexpr int kPortColumn = 0;
  static constexpr int kDeviceColumn = 1;
  static constexpr int kVersionColumn = 2;
  static constexpr int kLoopbackColumn = 3;
  static constexpr int kEchoColumn = 4;
  static constexpr int kModelColumn = 5;
  static constexpr int kMatchColumn = 6;
  static constexpr int kRowHeight = 19;  // default row height 18 plus the grid line
  static constexpr int kRowsInView = 6;  // data rows the grid shows at its tallest
  int RowCount() const { return rowCount_; }
  void SetRowCount(int rows);
  const std::string& Cell(int column, int row) const;
  void SetCell(int column, int row, const std::string& text);
  // Scrolls the grid; the top row stays within what the grid can scroll to.
  void SetTopRow(int row);
  int TopRow() const { return topRow_; }
  // The selected row (top == bottom), or none (-1): only a row that may be chosen, taken
  // by a press, a key or ChooseRow.
  const GridSelection& Selection() const { return selection_; }
  void ClearSelection() { selection_ = GridSelection{}; }
  std::array<int, kColumns> ColWidths{64, 74, 64, 64, 64, 64, 64};

  // Components, with their design places and sizes. Form holds the outer size.
  Rect Form{271, 149, 368, 382};
  std::string Caption = "Download Progress";
  Rect TXStatus{8, 64, 10, 10};
  bool TXStatusVisible = false;
  static constexpr std::uint32_t kGreen = 0x008000;  // RGB 0,128,0
  static constexpr std::uint32_t kLime = 0x00FF00;   // RGB 0,255,0
  std::uint32_t TXStatusColor = kGreen;
  Rect WarningImage{22, 10, 32, 32};
  bool WarningImageVisible = false;
  Rect EMessage{63, 12, 282, 39};
  bool EMessageVisible = true;
  std::string EMessageText;
  // The message as the window shows it: broken into lines (ending in CR LF) that fit its
  // width, which never reaches past the grid's right edge; its height holds every line.
  std::string EMessageShown;
  Rect PortStatusText{21, 41, 72, 17};
  std::string PortStatusCaption = "Port Status:";
  Rect ScanningText{104, 41, 81, 17};
  std::string ScanningCaption = "Scanning...";
  bool ScanningTextVisible = false;
  Rect PortStatus{21, 58, 324, 42};
  Rect DownloadStatus{17, 120, 336, 217};
  std::string DownloadStatusCaption = "DownloadStatus:";
  bool DownloadStatusVisible = true;
  // Slot n's label (ProgNameN) and gauge (ProgressBarN), tag n; places within the panel.
  struct Gauge {
    Rect labelRect, barRect;
    bool visible = false;
    std::string label;
    int progress = 0;
    int maximum = 100;
    // The whole percentage the gauge shows, and how much of a bar `span` pixels (or
    // characters) long is filled: the bar rule (progress/bar.h).
    int Percent() const;
    int Filled(int span) const;
    // Every step of the slot has been taken.
    bool Full() const { return progress >= maximum; }
  };
  static constexpr int kSlots = 8;
  std::array<Gauge, kSlots> Slots;
  Rect DownloadButton{152, 344, 75, 25};
  std::string DownloadButtonCaption = "&Download";
  bool DownloadButtonVisible = false;
  bool DownloadButtonEnabled = false;
  bool Visible = false;
  bool ClearRows = false;

 private:
  void RepaintOnly(RepaintPart part, int gauge);
  void LayoutMessage();
  bool SelectByKey(int row);

  void SelectRow(int row) { selection_ = GridSelection{1, row, 4, row}; }

  ProgressView& gui_;
  Dialogs& dialogs_;  // the beep before the choice
  Clock& clock_;
  const std::vector<std::string>& ports_;
  const image::ObjectImage& image_;
  int topRow_ = 1;
  GridSelection selection_;
  int rowCount_ = 2;
  bool deferRepaints_ = false;
  unsigned pendingGauges_ = 0;  // bit n: slot n's gauge waits for its repaint
  bool pendingTXStatus_ = false;
  int txStatusRow_ = -1;
  std::vector<std::array<std::string, kColumns>> cells_;
};
