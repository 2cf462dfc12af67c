#include "toolkit/win32/tabbed_box_win32.h"

#include <algorithm>
#include <vector>

#include "gui/text_metrics.h"

namespace win32gui {
namespace {

constexpr int kMargin = 12;
// The room between the longest text of the first column and the second column.
constexpr int kColumnGap = 12;
constexpr int kButtonWidth = 75, kButtonHeight = 23;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

struct Row {
  std::string first, rest;
};

struct BoxState {
  std::string text, caption;
  HWND owner = nullptr;
  HFONT font = nullptr;
  std::vector<Row> rows;
  int column = 0;  // where the second column starts, from the text's left
  int lineHeight = 13;
};

// The rows of the box: each line of the text, its second column wrapped under itself
// (and a line without a tab under its own start) where the screen is too narrow for it.
void LayOut(BoxState& s, HDC dc, int widest) {
  const auto measure = [dc](const std::string& t) {
    SIZE size{};
    ::GetTextExtentPoint32A(dc, t.data(), static_cast<int>(t.size()), &size);
    return static_cast<int>(size.cx);
  };
  TEXTMETRICA metrics{};
  if (::GetTextMetricsA(dc, &metrics) && metrics.tmHeight > 0)
    s.lineHeight = static_cast<int>(metrics.tmHeight);
  const std::vector<progress::TabbedLine> lines = progress::TabbedLines(s.text);
  s.column = 0;
  for (const progress::TabbedLine& l : lines) {
    if (l.tabbed) s.column = std::max(s.column, measure(l.first) + kColumnGap);
  }
  const auto pieces = [&](const std::string& text, int width) {
    std::vector<std::string> out;
    const std::string wrapped = progress::WrapLines(text, std::max(width, 40), measure);
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = std::min(wrapped.find("\r\n", at), wrapped.size());
      out.push_back(wrapped.substr(at, end - at));
      if (end == wrapped.size()) break;
      at = end + 2;
    }
    return out;
  };
  s.rows.clear();
  for (const progress::TabbedLine& l : lines) {
    if (!l.tabbed) {
      for (const std::string& piece : pieces(l.first, widest)) s.rows.push_back({piece, ""});
      continue;
    }
    bool firstRow = true;
    for (const std::string& piece : pieces(l.rest, widest - s.column)) {
      s.rows.push_back({firstRow ? l.first : std::string(), piece});
      firstRow = false;
    }
  }
}

int RowsWidth(const BoxState& s, HDC dc) {
  int width = 0;
  for (const Row& r : s.rows) {
    SIZE first{}, rest{};
    ::GetTextExtentPoint32A(dc, r.first.data(), static_cast<int>(r.first.size()), &first);
    ::GetTextExtentPoint32A(dc, r.rest.data(), static_cast<int>(r.rest.size()), &rest);
    width = std::max(
        width, r.rest.empty() ? static_cast<int>(first.cx) : s.column + static_cast<int>(rest.cx));
  }
  return width;
}

void Start(HWND dialog, BoxState& s) {
  ::SetWindowTextA(dialog, s.caption.c_str());
  RECT room{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &room, 0);
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
  const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  HDC dc = ::GetDC(dialog);
  HGDIOBJ old = ::SelectObject(dc, s.font);
  LayOut(s, dc, static_cast<int>(room.right - room.left) - frameWidth - 2 * kMargin);
  const int textWidth = std::max(RowsWidth(s, dc), kButtonWidth);
  ::SelectObject(dc, old);
  ::ReleaseDC(dialog, dc);
  const int textHeight = static_cast<int>(s.rows.size()) * s.lineHeight;

  const int clientWidth = textWidth + 2 * kMargin;
  const int clientHeight = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  HWND text = ::CreateWindowExA(0, "STATIC", s.text.c_str(), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                                kMargin, kMargin, textWidth, textHeight, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabbedBoxTextId)),
                                instance, nullptr);
  HWND ok = ::CreateWindowExA(
      0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      (clientWidth - kButtonWidth) / 2, kMargin + textHeight + kMargin, kButtonWidth, kButtonHeight,
      dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  for (HWND part : {text, ok}) {
    if (part != nullptr) ::SendMessageA(part, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
  }

  // Centred over the window it belongs to, or the screen, and on the screen.
  const int width = clientWidth + frameWidth, height = clientHeight + frameHeight;
  RECT over = room;
  if (s.owner != nullptr && ::IsWindowVisible(s.owner)) ::GetWindowRect(s.owner, &over);
  int left = (over.left + over.right - width) / 2, top = (over.top + over.bottom - height) / 2;
  left =
      std::max(static_cast<int>(room.left), std::min(left, static_cast<int>(room.right) - width));
  top = std::max(static_cast<int>(room.top), std::min(top, static_cast<int>(room.bottom) - height));
  ::SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER);
  ::SetFocus(ok);
}

void Draw(const BoxState& s, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = ::SelectObject(dc, s.font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  int y = item.rcItem.top;
  for (const Row& r : s.rows) {
    ::TextOutA(dc, item.rcItem.left, y, r.first.data(), static_cast<int>(r.first.size()));
    ::TextOutA(dc, item.rcItem.left + s.column, y, r.rest.data(), static_cast<int>(r.rest.size()));
    y += s.lineHeight;
  }
  ::SelectObject(dc, old);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    Start(dialog, *reinterpret_cast<BoxState*>(lParam));
    return FALSE;  // the focus is set
  }
  auto* s = reinterpret_cast<BoxState*>(::GetWindowLongPtrA(dialog, DWLP_USER));
  if (s == nullptr) return FALSE;
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != static_cast<UINT>(kTabbedBoxTextId)) return FALSE;
      Draw(*s, *item);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunTabbedBox(HWND owner, const std::string& text, const std::string& caption) {
  BoxState state;
  state.text = text;
  state.caption = caption;
  state.owner = owner;
  state.font = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  // An empty template: no controls, no menu, the dialog class, no title (set at start).
  struct alignas(4) Template {
    DLGTEMPLATE dialog;
    WORD menu, windowClass, title;
  } layout{};
  layout.dialog.style = kStyle;
  layout.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME;
  ::DialogBoxIndirectParamA(::GetModuleHandleA(nullptr), &layout.dialog, owner, BoxProc,
                            reinterpret_cast<LPARAM>(&state));
  if (state.font != nullptr) ::DeleteObject(state.font);
}

}  // namespace win32gui
