// The progress window on Win32: drawn from TProgressForm's fields, its events handed
// to the form's handlers. Nothing here decides a rule.
#pragma once

#include <windows.h>

#include <string>

class TProgressForm;

namespace win32gui {

// The window's class and its parts' identifiers, for finding them from outside.
inline constexpr char kProgressWindowClass[] = "DownloaderProgressWindow";
inline constexpr char kPortGridClass[] = "DownloaderPortGrid";
inline constexpr char kProgressChildClass[] = "DownloaderProgressChild";
// The tip that shows the whole text of a grid cell cut to its column.
inline constexpr char kGridTipClass[] = "DownloaderGridTip";
inline constexpr int kProgressDownloadId = 4;  // the button's modal result
inline constexpr int kProgressTXStatusId = 201;
inline constexpr int kProgressWarningId = 202;
inline constexpr int kProgressMessageId = 203;
inline constexpr int kProgressPortStatusTextId = 204;
inline constexpr int kProgressScanningId = 205;
inline constexpr int kProgressGridId = 206;
inline constexpr int kProgressPanelId = 207;
inline constexpr int kProgressPanelTitleId = 208;
inline constexpr int kProgressNameId = 220;  // + slot
inline constexpr int kProgressBarId = 230;   // + slot

// "Busy" makes the tool's windows show the hourglass wherever the pointer is on them.
void SetBusyCursor(bool busy);

class ProgressWindow {
 public:
  explicit ProgressWindow(TProgressForm& form);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  bool Made() const { return window_ != nullptr; }
  HWND Handle() const { return window_; }
  TProgressForm& Form() { return form_; }

  // Lays the window out from the form and shows it at its design place, without blocking.
  void Show();
  // Shows it and runs its own modal loop until the choice ends; the other windows of
  // the thread are disabled meanwhile. Returns the modal result (4 or 2).
  int RunModal();
  void Hide();
  // Draws at once what the form's last repaint names: one gauge, the indicator or all.
  void Repaint();
  // Takes over what the form changed without a repaint, before messages are pumped
  // (the form's fields are written directly, as a toolkit's properties would be).
  void Sync();
  bool Shown() const { return window_ != nullptr && ::IsWindowVisible(window_); }

  // Called by the window procedures.
  LRESULT OnWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnGrid(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnChild(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Create();
  void Layout(bool move);
  void SyncGridScroll();
  void UpdateGaugeText(int slot);
  void PaintUncovered();
  void DrawNow(HWND part, void (ProgressWindow::*paint)(HDC, int, const RECT&), int slot);
  void PaintGrid(HDC dc, const RECT& client);
  void PaintGauge(HDC dc, int slot, const RECT& client);
  void PaintTXStatus(HDC dc, const RECT& client);
  void PaintWarning(HDC dc, const RECT& client);
  void ScrollGrid(int request, int trackPosition);
  // The tip of the cut cell under the pointer: shown a moment after the pointer comes to
  // rest on the cell, hidden when it leaves the cell or the grid.
  void PointerAt(int x, int y);
  void ShowTip();
  void HideTip();
  // The close box and Escape, as the form rules.
  void CloseBox();

  TProgressForm& form_;
  HWND window_ = nullptr;
  HWND txStatus_ = nullptr, warning_ = nullptr, message_ = nullptr, portStatusText_ = nullptr,
       scanning_ = nullptr, grid_ = nullptr, panel_ = nullptr, panelTitle_ = nullptr,
       button_ = nullptr, tip_ = nullptr;
  std::string tipText_, pendingTip_;
  HWND names_[8] = {}, bars_[8] = {};
  int shownPercent_[8] = {};
  HFONT font_ = nullptr, bold_ = nullptr;
  DWORD lastFlush_ = 0;
  bool modal_ = false;
  int result_ = 0;
};

}  // namespace win32gui
