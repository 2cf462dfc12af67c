// The Win32 progress window drawn from a model: its parts where the layout puts them,
// the grid's scroll bar for the taller grids, thumb tracking within range, and repaints
// of one gauge or the indicator without a message pump.
#include "toolkit/win32/progress_window_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "progress/progress_form.h"
#include "state/program.h"
#include "support/form_fixture.h"
#include "support/scripted_port.h"
#include "toolkit/win32/win32_gui.h"

using testing_support::Image;
using testing_support::Ports;

namespace {

bool WindowsCanBeMade() {
  HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

Rect ControlRect(HWND part) {
  RECT r;
  ::GetWindowRect(part, &r);
  ::MapWindowPoints(nullptr, ::GetParent(part), reinterpret_cast<POINT*>(&r), 2);
  return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void ExpectRect(HWND part, const Rect& expected, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_NE(part, nullptr);
  const Rect r = ControlRect(part);
  EXPECT_EQ(r.left, expected.left);
  EXPECT_EQ(r.top, expected.top);
  EXPECT_EQ(r.width, expected.width);
  EXPECT_EQ(r.height, expected.height);
}

std::string Text(HWND window) {
  char buffer[2048] = {};
  ::GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

bool Shown(HWND part) { return (::GetWindowLongA(part, GWL_STYLE) & WS_VISIBLE) != 0; }

struct FindControl {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND hwnd, LPARAM lParam) {
  auto* f = reinterpret_cast<FindControl*>(lParam);
  if (::GetDlgCtrlID(hwnd) != f->id) return TRUE;
  f->found = hwnd;
  return FALSE;
}

HWND Control(HWND window, int id) {
  FindControl find{id, nullptr};
  ::EnumChildWindows(window, MatchControl, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

class Win32ProgressWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!WindowsCanBeMade()) GTEST_SKIP() << "no display driver";
  }
  // This test's own window: ctest runs other tests' processes beside it on the same desktop.
  static BOOL CALLBACK MatchOwn(HWND hwnd, LPARAM lParam) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) != win32gui::kProgressWindowClass) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
  }
  HWND Window() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), MatchOwn, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  Win32Gui gui_;
  testing_support::ScriptedDriver driver_;
  Program program_{gui_, gui_, driver_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, program_.clock};
};

// Port counts around the scroll bar's threshold: the grid, the panel and the outer size
// as the layout computes them; the bar only from eight rows on.
TEST_F(Win32ProgressWindow, LaysOutTheGridAndShowsTheScrollBarForTallGrids) {
  struct Case {
    int ports;
    bool customProduct;
    int gridHeight;
    bool scrollBar;
  };
  const Case cases[] = {
      {4, false, 99, false}, {5, false, 118, false}, {6, false, 137, false},
      {7, false, 137, true}, {12, false, 137, true}, {4, true, 99, false},
  };
  TProgressForm& form = form_;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ports) + " ports" + (c.customProduct ? ", custom product" : ""));
    program_.PortList = Ports(c.ports);
    form.CustomProduct = c.customProduct;
    program_.ObjectImage = Image(3, {10, 20, 30});
    form.Open(true, "");
    HWND window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(form.PortStatus.height, c.gridHeight);
    RECT outer;
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, form.Form.width);
    EXPECT_EQ(outer.bottom - outer.top, form.Form.height);
    EXPECT_EQ(Text(window), "Download Progress");
    EXPECT_NE(::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    HWND grid = Control(window, win32gui::kProgressGridId);
    ExpectRect(grid, form.PortStatus, "grid");
    ExpectRect(Control(window, win32gui::kProgressPanelId), form.DownloadStatus, "panel");
    for (int n = 0; n < 3; ++n) {
      ExpectRect(Control(window, win32gui::kProgressBarId + n),
                 form.Slots[static_cast<std::size_t>(n)].barRect, "gauge");
      std::string label = "Firmware Slot ";
      label += std::to_string(n);
      EXPECT_EQ(Text(Control(window, win32gui::kProgressNameId + n)), label);
    }
    EXPECT_FALSE(Shown(Control(window, win32gui::kProgressBarId + 3)));
    EXPECT_FALSE(Shown(Control(window, win32gui::kProgressDownloadId)));
    EXPECT_EQ((::GetWindowLongA(grid, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBar);
    if (c.customProduct) {
      EXPECT_EQ(form.ColWidths[2], 0);
    }

    // Thumb tracking moves the top row, never past the last six rows.
    if (c.scrollBar) {
      ::SendMessageA(grid, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 0);
      EXPECT_EQ(form.TopRow(), 2);
      ::SendMessageA(grid, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 60), 0);
      EXPECT_EQ(form.TopRow(), c.ports + 1 - TProgressForm::kRowsInView);
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_ALL;
      ::GetScrollInfo(grid, SB_VERT, &info);
      EXPECT_EQ(info.nPos, form.TopRow());
      EXPECT_EQ(info.nMax, c.ports);
      EXPECT_EQ(info.nPage, 6u);
      ::SendMessageA(grid, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
      EXPECT_EQ(form.TopRow(), c.ports + 1 - TProgressForm::kRowsInView);
      ::SendMessageA(grid, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
      EXPECT_EQ(form.TopRow(), 1);
    }
    form.Close();
    EXPECT_FALSE(::IsWindowVisible(window));
  }
}

// While slots are sent nothing pumps messages: a step repaints its gauge at once, the
// indicator shows and blinks, the scan's text shows and hides.
TEST_F(Win32ProgressWindow, RepaintsWithoutAMessagePump) {
  program_.ObjectImage = Image(3, {3, 2});
  TProgressForm& form = form_;
  form.Open(true, "");
  HWND window = Window();
  ASSERT_NE(window, nullptr);
  HWND bar = Control(window, win32gui::kProgressBarId);
  EXPECT_EQ(Text(bar), "0%");
  form.StepIt(0);
  EXPECT_EQ(Text(bar), "33%");
  form.StepIt(0);
  form.StepIt(0);
  EXPECT_EQ(Text(bar), "100%");
  form.StepIt(1);
  EXPECT_EQ(Text(Control(window, win32gui::kProgressBarId + 1)), "50%");

  form.ScanStarted();
  EXPECT_TRUE(Shown(Control(window, win32gui::kProgressScanningId)));
  form.SetCell(1, 1, "Quorvatrine C");
  form.ScanEnded();
  EXPECT_FALSE(Shown(Control(window, win32gui::kProgressScanningId)));
  form.ShowTXStatusBeside(1);
  form.Repaint();
  EXPECT_TRUE(Shown(Control(window, win32gui::kProgressTXStatusId)));
  // The grid was drawn at once: nothing of it waits for a paint message.
  RECT pending{};
  EXPECT_FALSE(::GetUpdateRect(Control(window, win32gui::kProgressGridId), &pending, FALSE));
  form.ToggleTXStatus();
  EXPECT_EQ(form.TXStatusColor, TProgressForm::kLime);

  // While a run is busy the pointer shows the hourglass over the window and its grid.
  gui_.SetCursor(Cursor::Hourglass);
  for (HWND over : {window, Control(window, win32gui::kProgressGridId)}) {
    ::SetCursor(nullptr);
    EXPECT_EQ(::SendMessageA(over, WM_SETCURSOR, reinterpret_cast<WPARAM>(over),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_WAIT));
  }
  gui_.SetCursor(Cursor::Default);
  ::SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_ARROW));
  form.Close();
}

}  // namespace
