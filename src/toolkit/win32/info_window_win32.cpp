#include "toolkit/win32/info_window_win32.h"

#include <windows.h>

#include "gui/gui.h"
#include "gui/info_window.h"
#include "toolkit/win32/colours_win32.h"

namespace win32gui {
namespace {

struct InfoState {
  int result = 0;
  HBRUSH face = nullptr;
  HBRUSH window = nullptr;
  HWND memo = nullptr;
};

LRESULT CALLBACK InfoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<InfoState*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (state == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kInfoDownloadId) state->result = kModalOk;
      if (LOWORD(wParam) == kInfoCancelId) state->result = kModalCancel;
      return 0;
    case WM_CLOSE:
      state->result = kModalCancel;
      return 0;
    case DM_GETDEFID:
      // Enter presses Cancel unless the focus is on Download.
      return MAKELRESULT(kInfoCancelId, DC_HASDEFID);
    case WM_CTLCOLORSTATIC: {
      // Read-only edits ask here: the value fields take the button face, the
      // notes keep the window colour.
      const bool memo = reinterpret_cast<HWND>(lParam) == state->memo;
      HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetBkColor(dc, ::GetSysColor(memo ? COLOR_WINDOW : COLOR_BTNFACE));
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(memo ? state->window : state->face);
    }
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// A panel that frames one value field: the button face with a raised edge. The field
// lies on it as its child, so the field paints itself (a sibling on top of it would
// clip it away) and asks the panel for its colours.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
      ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return ButtonFaceColours(wParam);
    default:
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool RegisterInfoClass(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSA panelClass{};
    panelClass.lpfnWndProc = PanelProc;
    panelClass.hInstance = instance;
    panelClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    panelClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    panelClass.lpszClassName = kInfoPanelClass;
    if (::RegisterClassA(&panelClass) == 0) return false;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = InfoProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
    windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kInfoWindowClass;
    return ::RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

HWND Child(HWND parent, const char* kind, const std::string& text, DWORD style, DWORD exStyle,
           int id, const Rect& r, HFONT font) {
  HWND child = ::CreateWindowExA(
      exStyle, kind, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, r.left, r.top,
      r.width, r.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      ::GetModuleHandleA(nullptr), nullptr);
  if (child != nullptr) ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

int RunInfoWindow(const InfoWindowContent& content) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  if (!RegisterInfoClass(instance)) return kModalCancel;
  HFONT font = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  // The labels are measured in the font they are drawn in.
  HDC screen = ::GetDC(nullptr);
  const InfoForm form(content, [&](const std::string& text) {
    SIZE size{};
    if (screen == nullptr) return 0;
    HGDIOBJ old = ::SelectObject(screen, font);
    ::GetTextExtentPoint32A(screen, text.data(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
    return static_cast<int>(size.cx);
  });
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);

  InfoState state;
  state.face = ::GetSysColorBrush(COLOR_BTNFACE);
  state.window = ::GetSysColorBrush(COLOR_WINDOW);
  HWND window = ::CreateWindowExA(
      0, kInfoWindowClass, form.Caption.c_str(),
      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN,
      form.Form.left, form.Form.top, form.Form.width, form.Form.height, nullptr, nullptr, instance,
      &state);
  if (window == nullptr) {
    ::DeleteObject(font);
    return kModalCancel;
  }
  for (const InfoForm::Label& l : form.Labels)
    Child(window, "STATIC", l.caption, SS_NOPREFIX, 0, -1, l.rect, font);
  const int ids[InfoForm::kFields] = {kInfoProductId, kInfoFirmwareId, kInfoChecksumId,
                                      kInfoCompileDateId};
  for (int i = 0; i < InfoForm::kFields; ++i) {
    const InfoForm::Field& f = form.Fields[static_cast<std::size_t>(i)];
    HWND panel = Child(window, kInfoPanelClass, "", WS_CLIPCHILDREN, 0, -1, f.panel, font);
    Child(panel, "EDIT", f.shown, ES_READONLY | ES_AUTOHSCROLL, 0, ids[i], f.edit, font);
  }
  state.memo = Child(window, "EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
                     WS_EX_CLIENTEDGE, kInfoMessageId, form.Memo, font);
  if (state.memo != nullptr) {
    // The text is broken into lines here, in the memo's font and formatting rectangle:
    // Wine's edit guesses a line's end from the mean width of the characters left in the
    // paragraph and looks only leftwards from there, so text that is wider further on
    // wraps far short of the right edge.
    RECT rect{};
    ::SendMessageA(state.memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
    HDC dc = ::GetDC(state.memo);
    std::string text = form.MemoText;
    if (dc != nullptr) {
      HGDIOBJ old = ::SelectObject(dc, font);
      text = InfoForm::WrapLines(form.MemoText, rect.right - rect.left, [dc](const std::string& t) {
        return static_cast<int>(
            LOWORD(::GetTabbedTextExtentA(dc, t.data(), static_cast<int>(t.size()), 0, nullptr)));
      });
      ::SelectObject(dc, old);
      ::ReleaseDC(state.memo, dc);
    }
    ::SetWindowTextA(state.memo, text.c_str());
  }
  // Created first, so first in the tab order.
  HWND cancel = Child(window, "BUTTON", form.CancelButton.caption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
                      kInfoCancelId, form.CancelButton.rect, font);
  Child(window, "BUTTON", form.DownloadButton.caption, BS_PUSHBUTTON | WS_TABSTOP, 0,
        kInfoDownloadId, form.DownloadButton.rect, font);

  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetForegroundWindow(window);
  ::SetFocus(cancel);
  MSG message;
  while (state.result == 0) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      // A quit request belongs to whoever runs the outer loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got == -1) break;
    if (!::IsDialogMessageA(window, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
  ::DestroyWindow(window);
  ::DeleteObject(font);
  return state.result == kModalOk ? kModalOk : kModalCancel;
}

}  // namespace win32gui
