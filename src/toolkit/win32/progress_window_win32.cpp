/*
 * Shows a TProgressForm in native windows and passes mouse, keyboard and close-box messages on to
 * it. The form holds the state: Layout copies it into the controls, the paint methods read it
 * again for each drawing, and input handlers change the form first and then refresh what they
 * show. The window procedures reach their ProgressWindow through a pointer stored when each window
 * is created. RunModal pumps messages until a handler puts an answer in result_, while Repaint
 * draws at once for the times when nothing pumps. If the main window cannot be created, window_
 * stays null, Show and Repaint do nothing and RunModal answers Cancel.
 */
#include "toolkit/win32/progress_window_win32.h"

#include <algorithm>
#include <string>

#include "gui/gui.h"
#include "progress/progress_form.h"
#include "toolkit/win32/colours_win32.h"

namespace win32gui {
namespace {

// One flag for the whole process, not one per window; ShowBusyCursor reads it at each
// WM_SETCURSOR.
bool busyCursor = false;

constexpr int kHeaderHeight = TProgressForm::kRowHeight;  // the header row and its line
constexpr COLORREF kYellow = RGB(255, 255, 0);
// The least time between two flushes for the gauges and the indicator: at 40 ms, at most 25 a
// second.
constexpr DWORD kFrameMs = 40;
constexpr UINT_PTR kTipTimer = 1;
// How long a tip's text must stay the current one under the pointer before the tip appears;
// PointerAt starts the wait again when the text changes.
constexpr UINT kTipDelayMs = 400;

// The form keeps red in the high byte, a COLORREF keeps it in the low one: 0xFF8000 gives RGB(255,
// 128, 0), which is stored as 0x0080FF.
COLORREF FromRgb(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The object behind a window, taken from the last argument of CreateWindowExA. It is null for
// messages that arrive before WM_NCCREATE, and the procedures then fall back to DefWindowProcA.
// From WM_NCCREATE on, the object gets messages while CreateWindowExA is still running, so
// handlers must cope with members such as window_ or tip_ that are not assigned yet.
ProgressWindow* Owner(HWND hwnd, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<ProgressWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressWindow* owner = Owner(hwnd, message, lParam);
  return owner != nullptr ? owner->OnWindow(hwnd, message, wParam, lParam)
                          : ::DefWindowProcA(hwnd, message, wParam, lParam);
}
LRESULT CALLBACK GridProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressWindow* owner = Owner(hwnd, message, lParam);
  return owner != nullptr ? owner->OnGrid(hwnd, message, wParam, lParam)
                          : ::DefWindowProcA(hwnd, message, wParam, lParam);
}
// Serves the indicator, the warning sign, the panel, the bars and the tip; OnChild tells the tip
// by its handle and the others by their control identifier.
LRESULT CALLBACK ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressWindow* owner = Owner(hwnd, message, lParam);
  return owner != nullptr ? owner->OnChild(hwnd, message, wParam, lParam)
                          : ::DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance) {
  // Runs once per process, because a class name can be registered only once. The outcome is kept,
  // so a failure is not tried again by a later window.
  static const bool registered = [instance] {
    WNDCLASSA window{};
    window.lpfnWndProc = WindowProc;
    window.hInstance = instance;
    window.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
    window.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    // A class accepts a system colour index plus one in place of a brush handle.
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window.lpszClassName = kProgressWindowClass;
    WNDCLASSA grid{};
    // Without this style the second press of a double click would arrive as another
    // WM_LBUTTONDOWN, and OnGrid would never see the double click that confirms a row.
    grid.style = CS_DBLCLKS;
    grid.lpfnWndProc = GridProc;
    grid.hInstance = instance;
    grid.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    grid.lpszClassName = kPortGridClass;
    WNDCLASSA child{};
    child.lpfnWndProc = ChildProc;
    child.hInstance = instance;
    child.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    child.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    child.lpszClassName = kProgressChildClass;
    WNDCLASSA tip{};
    // The system may keep the pixels under the tip and put them back when it is hidden, which
    // spares the windows below a repaint.
    tip.style = CS_SAVEBITS;
    tip.lpfnWndProc = ChildProc;
    tip.hInstance = instance;
    tip.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    tip.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1);
    tip.lpszClassName = kGridTipClass;
    return ::RegisterClassA(&window) != 0 && ::RegisterClassA(&grid) != 0 &&
           ::RegisterClassA(&child) != 0 && ::RegisterClassA(&tip) != 0;
  }();
  return registered;
}

// The negative height asks for characters 11 pixels high, not for a line of that height. The
// caller owns the font; the destructor deletes both.
HFONT MakeFont(int weight) {
  return ::CreateFontA(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       "MS Sans Serif");
}

// Brings a part to the rectangle (in its parent's coordinates) and visibility given, touching it
// only where something differs, so that a Layout after a small change does not make unchanged
// parts flicker. A part that could not be created is passed over.
void Place(HWND part, const Rect& r, bool visible) {
  if (part == nullptr) return;
  // GetWindowRect answers in screen coordinates, so the rectangle is mapped to the parent before
  // it is compared.
  RECT now;
  ::GetWindowRect(part, &now);
  ::MapWindowPoints(nullptr, ::GetParent(part), reinterpret_cast<POINT*>(&now), 2);
  if (now.left != r.left || now.top != r.top || now.right - now.left != r.width ||
      now.bottom - now.top != r.height) {
    ::SetWindowPos(part, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Two tests, because IsWindowVisible is also false when just the parent is hidden. A name in a
  // hidden panel may still carry its own WS_VISIBLE; the first test alone would take it for hidden
  // already, and it would come back with the panel.
  if ((::IsWindowVisible(part) != FALSE) != visible ||
      ((::GetWindowLongA(part, GWL_STYLE) & WS_VISIBLE) != 0) != visible) {
    ::ShowWindow(part, visible ? SW_SHOWNA : SW_HIDE);
  }
}

// Writes the text only when it differs, since setting it repaints the control. The buffer holds
// 511 characters, so a longer text always compares as different and is set each time.
void SetText(HWND part, const std::string& text) {
  char now[512] = {};
  ::GetWindowTextA(part, now, sizeof now);
  if (text != now) ::SetWindowTextA(part, text.c_str());
}

// Draws text at the cell's text origin, clipped to the cell.
void CellText(HDC dc, const RECT& cell, const std::string& text, COLORREF colour, int offset) {
  ::SetTextColor(dc, colour);
  ::ExtTextOutA(dc, cell.left + offset, cell.top + offset, ETO_CLIPPED, &cell, text.data(),
                static_cast<UINT>(text.size()), nullptr);
}

}  // namespace

// The pointer changes with the next WM_SETCURSOR, not in this call.
void SetBusyCursor(bool busy) { busyCursor = busy; }

// WM_SETCURSOR over the tool's windows while the run is busy: true when it set the hourglass.
static bool ShowBusyCursor() {
  // On false the callers go on to DefWindowProcA, which sets the class's own cursor.
  if (!busyCursor) return false;
  ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  return true;
}

// The form is kept by reference and must outlive the window. Its rectangles and captions are read
// here already, so they have to be filled in before.
ProgressWindow::ProgressWindow(TProgressForm& form) : form_(form) { Create(); }

// The children go with window_. The fonts are deleted last, because the controls hold their
// handles from WM_SETFONT until they are destroyed.
ProgressWindow::~ProgressWindow() {
  if (tip_ != nullptr) ::DestroyWindow(tip_);
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (font_ != nullptr) ::DeleteObject(font_);
  if (bold_ != nullptr) ::DeleteObject(bold_);
}

// Builds everything hidden, in the order the tab key follows. On an early return the remaining
// handles are left as they were.
void ProgressWindow::Create() {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  if (!RegisterClasses(instance)) return;
  font_ = MakeFont(FW_NORMAL);
  bold_ = MakeFont(FW_BOLD);
  // A dialog frame with the close box only, above every other window.
  window_ = ::CreateWindowExA(
      WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kProgressWindowClass, form_.Caption.c_str(),
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, form_.Form.left, form_.Form.top,
      form_.Form.width, form_.Form.height, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return;
  // Passes `this` to every part so that Owner can find the object in the classes registered here;
  // the system's STATIC, EDIT and BUTTON classes make no use of it. Parts start without
  // WS_VISIBLE, and Layout decides which are seen.
  const auto child = [&](HWND parent, const char* kind, const char* text, DWORD style,
                         DWORD exStyle, int id, const Rect& r, HFONT font) {
    HWND part = ::CreateWindowExA(
        exStyle, kind, text, WS_CHILD | style, r.left, r.top, r.width, r.height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
    if (part != nullptr) ::SendMessageA(part, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return part;
  };
  txStatus_ =
      child(window_, kProgressChildClass, "", 0, 0, kProgressTXStatusId, form_.TXStatus, font_);
  warning_ =
      child(window_, kProgressChildClass, "", 0, 0, kProgressWarningId, form_.WarningImage, font_);
  message_ = child(window_, "EDIT", "", ES_MULTILINE | ES_READONLY, 0, kProgressMessageId,
                   form_.EMessage, font_);
  portStatusText_ = child(window_, "STATIC", form_.PortStatusCaption.c_str(), SS_LEFT, 0,
                          kProgressPortStatusTextId, form_.PortStatusText, bold_);
  scanning_ = child(window_, "STATIC", form_.ScanningCaption.c_str(), SS_LEFT, 0,
                    kProgressScanningId, form_.ScanningText, bold_);
  grid_ = child(window_, kPortGridClass, "", WS_TABSTOP, WS_EX_CLIENTEDGE, kProgressGridId,
                form_.PortStatus, font_);
  panel_ = child(window_, kProgressChildClass, "", WS_CLIPCHILDREN, 0, kProgressPanelId,
                 form_.DownloadStatus, font_);
  // Layout never places this title, so its rectangle within the panel is final and it has to be
  // made visible at the end of this method.
  panelTitle_ = child(panel_, "STATIC", form_.DownloadStatusCaption.c_str(), SS_LEFT, 0,
                      kProgressPanelTitleId, Rect{4, 4, 101, 17}, bold_);
  for (int n = 0; n < TProgressForm::kSlots; ++n) {
    const TProgressForm::Gauge& g = form_.Slots[static_cast<std::size_t>(n)];
    // SS_NOPREFIX keeps an ampersand in a label as a character instead of turning it into an
    // underline.
    names_[n] = child(panel_, "STATIC", "", SS_LEFT | SS_NOPREFIX, 0, kProgressNameId + n,
                      g.labelRect, font_);
    bars_[n] = child(panel_, kProgressChildClass, "", 0, 0, kProgressBarId + n, g.barRect, font_);
    // No percentage shown yet: -1 differs from 0, so a bar that starts at 0% still gets its text
    // from UpdateGaugeText.
    shownPercent_[n] = -1;
  }
  button_ = child(window_, "BUTTON", form_.DownloadButtonCaption.c_str(),
                  BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0, kProgressDownloadId,
                  form_.DownloadButton, font_);
  // A popup owned by the window, not a child, so that it can reach past the window's edges. The
  // size is provisional, as ShowTip measures the text each time. Without a tip window everything
  // else still works.
  tip_ = ::CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kGridTipClass, "",
                           WS_POPUP | WS_BORDER, 0, 0, 10, 10, window_, nullptr, instance, this);
  if (tip_ != nullptr) ::SendMessageA(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  ::ShowWindow(portStatusText_, SW_SHOWNA);
  ::ShowWindow(grid_, SW_SHOWNA);
  ::ShowWindow(panelTitle_, SW_SHOWNA);
}

// Copies the form's whole visible state into the windows. With `move` false the window takes the
// form's size but keeps its place, so a refresh does not pull it back from where the user dragged
// it; Show passes true.
void ProgressWindow::Layout(bool move) {
  if (window_ == nullptr) return;
  const TProgressForm& f = form_;
  SetText(window_, f.Caption);
  ::SetWindowPos(window_, nullptr, f.Form.left, f.Form.top, f.Form.width, f.Form.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | (move ? 0 : SWP_NOMOVE));
  Place(txStatus_, f.TXStatus, f.TXStatusVisible);
  Place(warning_, f.WarningImage, f.WarningImageVisible);
  SetText(message_, f.EMessageShown);
  Place(message_, f.EMessage, f.EMessageVisible);
  Place(portStatusText_, f.PortStatusText, true);
  Place(scanning_, f.ScanningText, f.ScanningTextVisible);
  Place(grid_, f.PortStatus, true);
  SyncGridScroll();
  Place(panel_, f.DownloadStatus, f.DownloadStatusVisible);
  for (int n = 0; n < TProgressForm::kSlots; ++n) {
    const TProgressForm::Gauge& g = f.Slots[static_cast<std::size_t>(n)];
    SetText(names_[n], g.label);
    Place(names_[n], g.labelRect, g.visible);
    Place(bars_[n], g.barRect, g.visible);
    UpdateGaugeText(n);
  }
  Place(button_, f.DownloadButton, f.DownloadButtonVisible);
  ::EnableWindow(button_, f.DownloadButtonEnabled ? TRUE : FALSE);
}

// Lays the parts out before the window appears, then paints them at once instead of waiting for
// WM_PAINT, because the caller may not pump messages for some time.
void ProgressWindow::Show() {
  if (window_ == nullptr) return;
  Layout(true);
  ::SetWindowPos(window_, HWND_TOPMOST, form_.Form.left, form_.Form.top, form_.Form.width,
                 form_.Form.height, SWP_SHOWWINDOW);
  ::RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ::GdiFlush();
}

void ProgressWindow::Hide() {
  // Hiding a window does not hide the popups it owns, so the tip is hidden separately.
  HideTip();
  if (window_ != nullptr) ::ShowWindow(window_, SW_HIDE);
}

namespace {

// The windows RunModal has disabled, so that exactly these are enabled again afterwards; one that
// was disabled before is not listed and stays disabled.
struct DisabledWindows {
  HWND keep;
  HWND list[64];
  int count = 0;
};

// Called for each top-level window of the thread. When the list is full, a further window is left
// enabled, since there would be no record for enabling it again.
BOOL CALLBACK DisableOther(HWND hwnd, LPARAM lParam) {
  auto* d = reinterpret_cast<DisabledWindows*>(lParam);
  if (hwnd != d->keep && d->count < 64 && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd)) {
    ::EnableWindow(hwnd, FALSE);
    d->list[d->count++] = hwnd;
  }
  // TRUE asks for the next window; FALSE would end the enumeration.
  return TRUE;
}

}  // namespace

// Shows the window and waits for the choice: kModalRetry for the button or a confirming double
// click, kModalCancel when the form accepts the close box as a cancel, on a quit request or when
// reading messages fails. Zero in result_ means no answer yet, so the answers must not be zero.
int ProgressWindow::RunModal() {
  if (window_ == nullptr) return kModalCancel;
  DisabledWindows disabled{window_, {}, 0};
  ::EnumThreadWindows(::GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));
  // Set before Show, which activates the window: WM_ACTIVATE hands the keyboard to the grid only
  // while modal_ is true. The result is cleared too, or the answer of an earlier run would end the
  // loop at once.
  modal_ = true;
  result_ = 0;
  Show();
  ::SetForegroundWindow(window_);
  ::SetFocus(grid_);
  MSG message;
  while (result_ == 0) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      // A quit request belongs to whoever runs the outer loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      result_ = kModalCancel;
      break;
    }
    // An error leaves no message to dispatch, so the wait ends as a cancel instead of going round
    // again.
    if (got == -1) {
      result_ = kModalCancel;
      break;
    }
    // Gives the window a dialog's keys: Tab moves the focus, Enter goes to the button named by
    // DM_GETDEFID, and Escape arrives in OnWindow as IDCANCEL.
    if (!::IsDialogMessageA(window_, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
  // From here on neither the button, a double click nor the close box can set a result.
  modal_ = false;
  // The window stays up: the form shows its last state a moment before it asks for
  // the hide.
  for (int i = 0; i < disabled.count; ++i) ::EnableWindow(disabled.list[i], TRUE);
  return result_;
}

// Draws the part the form names in PendingRepaint before returning, without needing a message
// loop. A gauge or indicator that is not visible is left alone.
void ProgressWindow::Repaint() {
  if (window_ == nullptr) return;
  switch (form_.PendingRepaint) {
    case TProgressForm::RepaintPart::Gauge: {
      // Drawn straight onto the part: the cheapest way to the screen, once per packet.
      const int n = form_.PendingRepaintGauge;
      if (n < 0 || n >= TProgressForm::kSlots || !::IsWindowVisible(bars_[n])) return;
      UpdateGaugeText(n);
      DrawNow(bars_[n], &ProgressWindow::PaintGauge, n);
      break;
    }
    case TProgressForm::RepaintPart::TXStatus:
      if (!::IsWindowVisible(txStatus_)) return;
      // With no paint method given, DrawNow draws the indicator, whose method takes no slot.
      DrawNow(txStatus_, nullptr, 0);
      break;
    case TProgressForm::RepaintPart::Window:
      // Whatever changed in the form is laid out first, in the window's present place, and then
      // every part is painted again.
      Layout(false);
      ::RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      break;
  }
  // Nothing pumps messages while slots are sent: what was drawn goes to the screen now,
  // or, for the parts that change with every packet, once a frame's time has passed.
  const DWORD now = ::GetTickCount();
  // Suppose the last flush was at 1000 ms. A gauge drawn at 1030 is not flushed here, as 30 is
  // less than 40; one drawn at 1045 is, and 1045 becomes the new start. A repaint of the whole
  // window does not wait.
  if (form_.PendingRepaint == TProgressForm::RepaintPart::Window || now - lastFlush_ >= kFrameMs) {
    // A whole-window repaint has just updated every part, so there is nothing left uncovered to
    // look for.
    if (form_.PendingRepaint != TProgressForm::RepaintPart::Window) PaintUncovered();
    ::GdiFlush();
    lastFlush_ = now;
  }
}

// What the desktop uncovered while nothing pumps messages (the window moved off the
// screen and back, a window over it closed) waits in the update regions: it is painted
// here, once a frame, so it does not stay black until the transfer ends. Looking for a
// paint request lets the system take in the desktop's exposures; input stays queued.
void ProgressWindow::PaintUncovered() {
  // Its contents are not used: the call is made for its effect on the window system, and
  // PM_NOREMOVE leaves the request in place.
  MSG message;
  ::PeekMessageA(&message, window_, WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_QS_PAINT);
  ::RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Draws one part straight to the screen, outside the WM_PAINT cycle. A null `paint` stands for
// PaintTXStatus, and `slot` then has no meaning.
void ProgressWindow::DrawNow(HWND part, void (ProgressWindow::*paint)(HDC, int, const RECT&),
                             int slot) {
  HDC dc = ::GetDC(part);
  if (dc == nullptr) return;
  RECT client;
  ::GetClientRect(part, &client);
  // Drawn off screen and copied in one step: the screen never shows the part cleared
  // before it is drawn again (the indicator would vanish for a frame).
  HDC memory = ::CreateCompatibleDC(dc);
  // Made from the window's context, not from the memory one: a new memory context holds a
  // monochrome bitmap, and a bitmap compatible with it would lose the colours.
  HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
  // If either object is missing, the part keeps what it showed before; the releases below check
  // each one separately.
  if (memory != nullptr && bitmap != nullptr) {
    // The former bitmap is selected back before the release, since a bitmap cannot be deleted
    // while a context holds it.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    if (paint != nullptr)
      (this->*paint)(memory, slot, client);
    else
      PaintTXStatus(memory, client);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
  }
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (memory != nullptr) ::DeleteDC(memory);
  ::ReleaseDC(part, dc);
}

// Brings a shown window up to date with the form. Unlike Repaint, it leaves the grid to the next
// WM_PAINT, so several changes in a row can end in one painting. For a window that is not shown,
// the Layout in Show does the work.
void ProgressWindow::Sync() {
  if (!Shown()) return;
  Layout(false);
  ::InvalidateRect(grid_, nullptr, FALSE);
}

// Sets the bar from the form, which owns the scroll position. It has to run after every change of
// the top row, because Win32 does not leave the thumb at a new place by itself.
void ProgressWindow::SyncGridScroll() {
  const bool scrolls = form_.ScrollBarShown();
  ::ShowScrollBar(grid_, SB_VERT, scrolls ? TRUE : FALSE);
  if (!scrolls) return;
  // Win32 counts the page into the range: the top rows 1 .. ScrollMaximum() with a page
  // of kRowsInView rows end at ScrollMaximum() + kRowsInView - 1.
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // Row 0 is the fixed header, so positions start at 1 and a position is the number of the top row
  // itself; ScrollGrid can hand it to SetTopRow unchanged.
  info.nMin = 1;
  // For example, with ScrollMaximum() 5 and 8 rows in view, nMax is 12, and the thumb stops at 12
  // - 8 + 1 = 5.
  info.nMax = form_.ScrollMaximum() + TProgressForm::kRowsInView - 1;
  info.nPage = TProgressForm::kRowsInView;
  info.nPos = form_.TopRow();
  ::SetScrollInfo(grid_, SB_VERT, &info, TRUE);
}

// Keeps a bar's window text equal to its percentage. The digits on the screen do not come from
// this text; PaintGauge makes them itself from the same Percent().
void ProgressWindow::UpdateGaugeText(int slot) {
  const int percent = form_.Slots[static_cast<std::size_t>(slot)].Percent();
  if (percent == shownPercent_[slot]) return;
  shownPercent_[slot] = percent;
  ::SetWindowTextA(bars_[slot], (std::to_string(percent) + "%").c_str());
}

LRESULT ProgressWindow::OnWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The button counts only during a choice. Its state is checked because a command can also
      // come from the keyboard, not just from a click on it.
      if (modal_ && LOWORD(wParam) == kProgressDownloadId && ::IsWindowEnabled(button_))
        result_ = kModalRetry;
      // Escape is the close box.
      if (LOWORD(wParam) == IDCANCEL) CloseBox();
      return 0;
    // Not passed on: DefWindowProcA would destroy the window, which has to live until the
    // destructor.
    case WM_CLOSE:
      CloseBox();
      return 0;
    case WM_ACTIVATE:
      // The choice is made in the grid: it has the keyboard whenever the window is
      // activated, as a dialog gives its first control the focus.
      if (LOWORD(wParam) != WA_INACTIVE && modal_) {
        ::SetFocus(grid_);
        // Ends here because DefWindowProcA would give the focus to the window itself and take it
        // from the grid.
        return 0;
      }
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    // IsDialogMessageA asks this when Enter is pressed. The window is not of the system's dialog
    // class, so it has to name its default button itself.
    case DM_GETDEFID:
      return MAKELRESULT(kProgressDownloadId, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
      return ButtonFaceColours(wParam);
    // Also covers the pointer over most parts, since their default handling offers this message to
    // the parent first, and TRUE stops it there.
    case WM_SETCURSOR:
      if (ShowBusyCursor()) return TRUE;
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Outside a choice the close box does nothing and the form is not asked. During one, an answer
// other than CancelChoice leaves the loop running.
void ProgressWindow::CloseBox() {
  if (modal_ && form_.CloseBox() == TProgressForm::CloseBoxAction::CancelChoice)
    result_ = kModalCancel;
}

LRESULT ProgressWindow::OnChild(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == tip_ && message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT client;
    ::GetClientRect(hwnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_INFOBK));
    HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    ::ExtTextOutA(dc, 2, 1, 0, nullptr, tipText_.data(), static_cast<UINT>(tipText_.size()),
                  nullptr);
    ::SelectObject(dc, oldFont);
    ::EndPaint(hwnd, &ps);
    return 0;
  }
  // The tip is a popup and has no control identifier, so its messages leave before one is looked
  // up.
  if (hwnd == tip_) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  const int id = ::GetDlgCtrlID(hwnd);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint clear the update region even where they draw nothing; without them
      // WM_PAINT would keep coming. The indicator is drawn through DrawNow's own context, and the
      // panel needs no more than the erased background.
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      if (id == kProgressTXStatusId)
        DrawNow(hwnd, nullptr, 0);
      else if (id == kProgressWarningId)
        PaintWarning(dc, client);
      else if (id >= kProgressBarId && id < kProgressBarId + TProgressForm::kSlots)
        PaintGauge(dc, id - kProgressBarId, client);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // The gauges and the indicator cover every pixel of their own.
      if (id == kProgressTXStatusId ||
          (id >= kProgressBarId && id < kProgressBarId + TProgressForm::kSlots))
        return 1;
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
      return ButtonFaceColours(wParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The button face goes down first, because the ellipse leaves the corners of its rectangle free
// and OnChild skips the erasing for this part.
void ProgressWindow::PaintTXStatus(HDC dc, const RECT& client) {
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  HBRUSH brush = ::CreateSolidBrush(FromRgb(form_.TXStatusColor));
  HGDIOBJ oldBrush = ::SelectObject(dc, brush);
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  ::Ellipse(dc, client.left, client.top, client.right, client.bottom);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(brush);
}

void ProgressWindow::PaintWarning(HDC dc, const RECT& client) {
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  // The sign moved by two pixels each way, (15, 1) to (17, 3), and drawn first so that the sign
  // covers most of it. The points are fixed pixels within the part, reaching to 31, and do not
  // follow its size.
  const POINT shadow[3] = {{17, 3}, {31, 31}, {3, 31}};
  const POINT sign[3] = {{15, 1}, {29, 29}, {1, 29}};
  // The first pen and brush taken out of the context are kept to be put back at the end; those
  // selected in between need no saving.
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetSysColorBrush(COLOR_BTNSHADOW));
  ::Polygon(dc, shadow, 3);
  HBRUSH yellow = ::CreateSolidBrush(kYellow);
  ::SelectObject(dc, yellow);
  ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  ::Polygon(dc, sign, 3);
  // FillRect leaves out the right and bottom edges, so the stroke covers columns 14 to 16, centred
  // under the tip of the sign at 15, and the dot is 3 by 3 pixels.
  const RECT bar{14, 10, 17, 21}, dot{14, 23, 17, 26};
  ::FillRect(dc, &bar, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::FillRect(dc, &dot, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(yellow);
}

// A gauge with its percentage: the bar in the fore colour over the back colour, a black
// border, the text centred, inverted where the bar lies under it.
void ProgressWindow::PaintGauge(HDC dc, int slot, const RECT& client) {
  // The slot is not checked here; Repaint and OnChild pass only numbers from 0 to kSlots - 1.
  const TProgressForm::Gauge& g = form_.Slots[static_cast<std::size_t>(slot)];
  const int percent = g.Percent();
  ::FrameRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  RECT inside = client;
  ::InflateRect(&inside, -1, -1);
  const int span = inside.right - inside.left;
  // The filled width in pixels out of the span. In a client 102 wide, the inside runs from 1 to
  // 101 and the span is 100; a filled width of 40 gives a bar from 1 to 41 and a rest from 41 to
  // 101.
  const int filled = g.Filled(span);
  RECT bar = inside, rest = inside;
  bar.right = inside.left + filled;
  rest.left = bar.right;
  HBRUSH green = ::CreateSolidBrush(FromRgb(TProgressForm::kGreen));
  ::FillRect(dc, &bar, green);
  ::FillRect(dc, &rest, ::GetSysColorBrush(COLOR_WINDOW));
  ::DeleteObject(green);

  const std::string text = std::to_string(percent) + "%";
  HGDIOBJ oldFont = ::SelectObject(dc, font_);
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  // Both drawings of the text start from this one origin and differ in clip and colour, so a digit
  // across the bar's edge changes colour within itself. With a span of 100 from 1 and a text 24
  // wide, x is 1 + 38 = 39: under a bar that ends at 41, the first two columns are inverted.
  const int x = inside.left + (span - size.cx) / 2;
  const int y = inside.top + (inside.bottom - inside.top - size.cy) / 2;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  ::ExtTextOutA(dc, x, y, ETO_CLIPPED, &rest, text.data(), static_cast<UINT>(text.size()), nullptr);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOW));
  ::ExtTextOutA(dc, x, y, ETO_CLIPPED, &bar, text.data(), static_cast<UINT>(text.size()), nullptr);
  ::SelectObject(dc, oldFont);
}

// Draws the header and the rows in view. The window colour is laid over the whole area first,
// since the rows may leave space below and to the right and the grid is never erased separately.
void ProgressWindow::PaintGrid(HDC dc, const RECT& client) {
  const TProgressForm& f = form_;
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  // System colour brushes belong to the system, so none of these is deleted.
  HBRUSH face = ::GetSysColorBrush(COLOR_BTNFACE);
  HBRUSH line = ::GetSysColorBrush(COLOR_BTNFACE);
  HBRUSH fixedLine = ::GetSysColorBrush(COLOR_3DDKSHADOW);
  HBRUSH highlight = ::GetSysColorBrush(COLOR_HIGHLIGHT);

  const auto drawRow = [&](int row, int y) {
    int x = 0;
    for (int c = 0; c < TProgressForm::kColumnsShown; ++c) {
      const int w = f.ColWidths[static_cast<std::size_t>(c)];
      // The header row and the first column are the fixed cells: raised, on the button face, with
      // dark lines.
      const bool fixed = row == 0 || c == 0;
      // Each cell owns the line at its right and the one below it. A column 50 wide at x 0 fills
      // pixels 0 to 49, has its line at 50, and the next one starts at 51; the lowest pixel of the
      // row height is the line below.
      const RECT cell{x, y, x + w, y + TProgressForm::kRowHeight - 1};
      const RECT right{x + w, y, x + w + 1, y + TProgressForm::kRowHeight};
      const RECT below{x, y + TProgressForm::kRowHeight - 1, x + w + 1,
                       y + TProgressForm::kRowHeight};
      ::FillRect(dc, &right, fixed ? fixedLine : line);
      ::FillRect(dc, &below, fixed ? fixedLine : line);
      // A column of width zero shows no text or selection, only its line.
      if (w > 0) {
        const bool selected = f.CellSelected(c, row);
        if (fixed) {
          ::FillRect(dc, &cell, face);
          RECT edge = cell;
          ::DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
        } else if (selected) {
          ::FillRect(dc, &cell, highlight);
        }
        const std::string text = f.CellShown(c, row);
        CellText(dc, cell, text,
                 ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT
                                        : (fixed ? COLOR_BTNTEXT : COLOR_WINDOWTEXT)),
                 2);
        // Rows that may not be chosen read grey during the choice.
        if (f.RowGreyed(row)) CellText(dc, cell, text, ::GetSysColor(COLOR_GRAYTEXT), 2);
      }
      x += w + 1;
    }
  };
  drawRow(0, 0);
  int y = kHeaderHeight;
  // Rows follow the header from TopRow() on, so the header stays in place while they scroll; the
  // second test stops at the lower edge.
  for (int row = f.TopRow(); row <= f.LastRowInView() && y < client.bottom; ++row) {
    drawRow(row, y);
    y += TProgressForm::kRowHeight;
  }
  ::SelectObject(dc, oldFont);
}

// Carries out an SB_ request from the scroll bar or the wheel. `trackPosition` matters for the two
// thumb requests only, so the wheel passes 0.
void ProgressWindow::ScrollGrid(int request, int trackPosition) {
  switch (request) {
    case SB_LINEUP:
      form_.Scroll(TProgressForm::GridScroll::LineUp);
      break;
    case SB_LINEDOWN:
      form_.Scroll(TProgressForm::GridScroll::LineDown);
      break;
    case SB_PAGEUP:
      form_.Scroll(TProgressForm::GridScroll::PageUp);
      break;
    case SB_PAGEDOWN:
      form_.Scroll(TProgressForm::GridScroll::PageDown);
      break;
    // The rows follow the thumb during the drag, not just when it is let go.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      form_.SetTopRow(trackPosition);
      break;
    case SB_TOP:
      form_.Scroll(TProgressForm::GridScroll::Top);
      break;
    case SB_BOTTOM:
      form_.Scroll(TProgressForm::GridScroll::Bottom);
      break;
    // Other requests, such as the end of a scroll, move nothing and need no repaint.
    default:
      return;
  }
  // The thumb is set from the form's top row again, as Win32 would otherwise return it to the old
  // position after a drag.
  SyncGridScroll();
  ::InvalidateRect(grid_, nullptr, FALSE);
}

LRESULT ProgressWindow::OnGrid(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      // Drawn off screen and copied, so that a repaint per scan result does not flicker.
      HDC memory = ::CreateCompatibleDC(dc);
      HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
      HGDIOBJ old = ::SelectObject(memory, bitmap);
      PaintGrid(memory, client);
      ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      ::SelectObject(memory, old);
      ::DeleteObject(bitmap);
      ::DeleteDC(memory);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    // Counts as erased: PaintGrid covers the whole client area, and clearing it before would
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_VSCROLL:
      // The row counts stay far below the 16 bits the message carries.
      ScrollGrid(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      // Only the direction counts: a delta of 120 and one of 240 both move one row.
      ScrollGrid(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      HideTip();
      ::SetFocus(hwnd);
      // The coordinates are signed 16-bit values, so 0xFFFF has to become -1 and not 65535. The
      // press may change whether the choice is complete, so the button and the grid are refreshed
      // from the form afterwards.
      form_.PressAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      ::EnableWindow(button_, form_.DownloadButtonEnabled ? TRUE : FALSE);
      ::InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDBLCLK: {
      // The second press of a double click: on a row that may be chosen it confirms.
      HideTip();
      ::SetFocus(hwnd);
      // The first press of the pair has already come as WM_LBUTTONDOWN and gone through PressAt.
      const bool confirmed = form_.DoubleClickAt(static_cast<short>(LOWORD(lParam)),
                                                 static_cast<short>(HIWORD(lParam)));
      ::EnableWindow(button_, form_.DownloadButtonEnabled ? TRUE : FALSE);
      ::InvalidateRect(hwnd, nullptr, FALSE);
      if (confirmed && modal_) result_ = kModalRetry;
      return 0;
    }
    case WM_MOUSEMOVE:
      PointerAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_MOUSELEAVE:
      // Forgotten so that coming back to the same cell counts as a new text and starts the delay
      // again.
      pendingTip_.clear();
      ::KillTimer(hwnd, kTipTimer);
      HideTip();
      return 0;
    case WM_TIMER:
      // A Win32 timer repeats until it is stopped, but the tip is wanted once per wait.
      if (wParam == kTipTimer) {
        ::KillTimer(hwnd, kTipTimer);
        ShowTip();
        return 0;
      }
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_KEYDOWN: {
      TProgressForm::GridKey key;
      switch (wParam) {
        case VK_UP:
          key = TProgressForm::GridKey::Up;
          break;
        case VK_DOWN:
          key = TProgressForm::GridKey::Down;
          break;
        case VK_PRIOR:
          key = TProgressForm::GridKey::PageUp;
          break;
        case VK_NEXT:
          key = TProgressForm::GridKey::PageDown;
          break;
        case VK_HOME:
          key = TProgressForm::GridKey::Home;
          break;
        case VK_END:
          key = TProgressForm::GridKey::End;
          break;
        default:
          return ::DefWindowProcA(hwnd, message, wParam, lParam);
      }
      // When the form answers false, nothing on the screen is touched. Otherwise the scroll bar is
      // set as well, since a key can bring other rows into view.
      if (form_.KeyDown(key)) {
        ::EnableWindow(button_, form_.DownloadButtonEnabled ? TRUE : FALSE);
        SyncGridScroll();
        ::InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // Without this IsDialogMessageA would take the arrow keys to move between controls. Enter
      // and Tab are not claimed and keep their dialog meaning.
      return DLGC_WANTARROWS;
    case WM_SETCURSOR:
      if (ShowBusyCursor()) return TRUE;
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Follows the pointer over the grid and decides which tip is due. WM_MOUSELEAVE comes once per
// request, so each move asks for it again.
void ProgressWindow::PointerAt(int x, int y) {
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = grid_;
  ::TrackMouseEvent(&track);
  const std::string tip = form_.TipAt(x, y);
  // Moving on within the same text neither restarts the wait nor hides a tip already shown.
  if (tip == pendingTip_) return;
  pendingTip_ = tip;
  ::KillTimer(grid_, kTipTimer);
  HideTip();
  // An empty text means there is no tip at this point: the old one has gone and no wait begins.
  if (!tip.empty()) ::SetTimer(grid_, kTipTimer, kTipDelayMs, nullptr);
}

void ProgressWindow::ShowTip() {
  if (tip_ == nullptr || pendingTip_.empty()) return;
  // The tip paints from this copy, and pendingTip_ goes on following the pointer.
  tipText_ = pendingTip_;
  ::SetWindowTextA(tip_, tipText_.c_str());
  HDC dc = ::GetDC(tip_);
  SIZE size{};
  if (dc != nullptr) {
    HGDIOBJ old = ::SelectObject(dc, font_);
    ::GetTextExtentPoint32A(dc, tipText_.data(), static_cast<int>(tipText_.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(tip_, dc);
  }
  POINT at{};
  ::GetCursorPos(&at);
  // Below the pointer, on the screen.
  RECT room{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &room, 0);
  // The text starts at (2, 1) inside a one-pixel border: 2 + 2 for the margins and 2 for the
  // border make 6, and 1 + 1 + 2 make 4. A text of 90 by 13 gives a tip of 96 by 17.
  const int width = size.cx + 6, height = size.cy + 4;
  // Kept within the work area: with a right edge at 1024 and a width of 96, a pointer at 1000 puts
  // the tip at 928. A tip wider than the area starts at its left edge.
  const int left = std::max(static_cast<int>(room.left),
                            std::min(static_cast<int>(at.x), static_cast<int>(room.right) - width));
  // Goes above the pointer when there is no room below: at 730 with a height of 17 and a lower
  // edge at 740, 767 is too far down, so the top is 730 - 4 - 17 = 709.
  const int top = at.y + 20 + height <= room.bottom ? at.y + 20 : at.y - 4 - height;
  ::SetWindowPos(tip_, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::InvalidateRect(tip_, nullptr, TRUE);
}

// Leaves pendingTip_ and the timer alone. A tip that was showing when a press hid it therefore
// stays away while the pointer remains on the same text.
void ProgressWindow::HideTip() {
  if (tip_ != nullptr && ::IsWindowVisible(tip_)) ::ShowWindow(tip_, SW_HIDE);
}

}  // namespace win32gui
