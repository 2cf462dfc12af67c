// The progress window's model: the port grid, the slot gauges, the transmit indicator
// and the layout rules. Portable; the toolkit layers draw it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Program;

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct GridSelection {
  int left = -1, top = -1, right = -1, bottom = -1;
};

class TProgressForm {
 public:
  explicit TProgressForm(Program& program);

  // Operations, in declaration order.
  void FormShow();
  void StepIt(int slot);
  int Open(bool clearRows, const std::string& message);
  void AssignProgressBars();
  void FormClose();
  void RefreshDisplay();
  bool PortStatusSelectCell(int column, int row);
  void PortStatusMouseDown(int x, int y);

  // The grid PortStatus: 7 columns, row 0 the header.
  static constexpr int kColumns = 7;
  int RowCount() const { return static_cast<int>(cells_.size()); }
  void SetRowCount(int rows);
  const std::string& Cell(int column, int row) const;
  void SetCell(int column, int row, const std::string& text);
  int TopRow = 1;
  GridSelection Selection;
  std::array<int, kColumns> ColWidths{64, 74, 64, 64, 64, 64, 64};

  // Components the other Parts use.
  Rect Form{271, 149, 368, 382};  // outer size in width/height once laid out
  Rect TXStatus{8, 64, 10, 10};
  bool TXStatusVisible = false;
  std::uint32_t TXStatusColor = 0x008000;  // green (RGB 0,128,0)
  Rect WarningImage{22, 10, 32, 32};
  bool WarningImageVisible = false;
  Rect EMessage{63, 12, 282, 39};
  bool EMessageVisible = true;
  std::string EMessageText;
  Rect PortStatusText{21, 41, 72, 17};
  Rect ScanningText{104, 41, 81, 17};
  bool ScanningTextVisible = false;
  Rect PortStatus{21, 58, 324, 42};
  Rect DownloadStatus{17, 120, 336, 217};
  bool DownloadStatusVisible = true;
  struct Gauge {
    Rect labelRect, barRect;
    bool visible = false;
    std::string label;
    int progress = 0;
    int maximum = 100;
  };
  std::array<Gauge, 8> Slots;
  Rect DownloadButton{152, 344, 75, 25};
  bool DownloadButtonVisible = false;
  bool DownloadButtonEnabled = false;
  bool Visible = false;
  bool ClearRows = false;

 private:
  Program& program_;
  std::vector<std::array<std::string, kColumns>> cells_;
};
