#include "toolkit/win32/win32_gui.h"

#include <windows.h>

#include <vector>

#include "gui/box_place.h"
#include "gui/main_thread_inbox.h"
#include "gui/text_metrics.h"
#include "toolkit/win32/info_window_win32.h"
#include "toolkit/win32/progress_window_win32.h"
#include "toolkit/win32/tabbed_box_win32.h"

namespace {

// Posted to the main thread when work lands in its inbox; it only ends a wait.
constexpr UINT kWakeMessage = WM_APP + 0x51;

void DropWakeMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, kWakeMessage, kWakeMessage, PM_REMOVE)) {
  }
}

// Keys and clicks that came while nothing was pumped (slots being sent) were meant for
// the window in front then; a box opening now would take them as its answer and close
// before anyone saw it. The first peek also takes in what the window system still
// holds, so the queue is emptied until a pass finds nothing.
void DiscardInput() {
  MSG message;
  bool found = true;
  while (found) {
    found = false;
    while (::PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) found = true;
    while (::PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) found = true;
  }
}

// The window a box about to open speaks of; the hook moves the box beside it as the box
// is activated, before it is first drawn. The main thread alone opens boxes.
HWND boxSubject = nullptr;
HHOOK boxHook = nullptr;

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

LRESULT CALLBACK PlaceBox(int code, WPARAM wParam, LPARAM lParam) {
  const HHOOK hook = boxHook;
  if (code == HCBT_ACTIVATE && boxSubject != nullptr) {
    HWND box = reinterpret_cast<HWND>(wParam);
    RECT subject{}, own{}, room{};
    if (::GetWindowRect(boxSubject, &subject) && ::GetWindowRect(box, &own) &&
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &room, 0)) {
      const Rect at = gui::PlaceBoxBeside(ToRect(room), ToRect(subject), own.right - own.left,
                                          own.bottom - own.top);
      ::SetWindowPos(box, nullptr, at.left, at.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    boxSubject = nullptr;
  }
  return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

namespace win32gui {

std::string FilterList(const std::string& filter) {
  std::string list = filter;
  for (char& c : list) {
    if (c == '|') c = '\0';
  }
  list.push_back('\0');
  return list;
}

std::string DefaultExtension(const std::string& extension) {
  return !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

}  // namespace win32gui

Win32Gui::Win32Gui() : mainThread_(::GetCurrentThreadId()) {
  // A thread has a message queue once it asks for one; the wake is posted to it.
  MSG message;
  ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  gridFont_ = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

Win32Gui::~Win32Gui() {
  progress_.reset();
  if (gridFont_ != nullptr) ::DeleteObject(static_cast<HFONT>(gridFont_));
}

win32gui::ProgressWindow* Win32Gui::Progress(TProgressForm& form) {
  if (progress_ == nullptr || &progress_->Form() != &form)
    progress_ = std::make_unique<win32gui::ProgressWindow>(form);
  return progress_->Made() ? progress_.get() : nullptr;
}

void Win32Gui::ShowProgress(TProgressForm& form) {
  if (auto* window = Progress(form)) window->Show();
}

int Win32Gui::ShowProgressModal(TProgressForm& form) {
  auto* window = Progress(form);
  return window != nullptr ? window->RunModal() : kModalCancel;
}

void Win32Gui::CloseProgress(TProgressForm& form) {
  if (progress_ != nullptr && &progress_->Form() == &form) progress_->Hide();
}

void Win32Gui::RepaintProgress(TProgressForm& form) {
  if (progress_ != nullptr && &progress_->Form() == &form) progress_->Repaint();
}

void Win32Gui::Beep(std::uint32_t type) { ::MessageBeep(type); }

// A box shown while the progress window is open belongs to it, so that it comes up
// above that always-on-top window.
HWND Win32Gui::BoxOwner() {
  if (progress_ == nullptr || !progress_->Shown()) return nullptr;
  progress_->Sync();
  return progress_->Handle();
}

void Win32Gui::RunBox(const std::string& text, const char* caption, unsigned style) {
  DiscardInput();
  HWND owner = BoxOwner();
  if (owner != nullptr) {
    boxSubject = owner;
    boxHook = ::SetWindowsHookExA(WH_CBT, PlaceBox, nullptr, ::GetCurrentThreadId());
  }
  ::MessageBoxA(owner, text.c_str(), caption, style);
  if (boxHook != nullptr) ::UnhookWindowsHookEx(boxHook);
  boxHook = nullptr;
  boxSubject = nullptr;
}

void Win32Gui::ShowErrorDialog(const std::string& text) {
  RunBox(text, "Error", MB_OK | MB_ICONERROR);
}

void Win32Gui::ShowMessageBox(const std::string& text) {
  // A text in columns (the help text) gets a box that lines them up.
  if (text.find('\t') != std::string::npos) {
    DiscardInput();
    win32gui::RunTabbedBox(BoxOwner(), text, title_);
    return;
  }
  RunBox(text, title_.c_str(), MB_OK);
}

bool Win32Gui::ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) {
  const std::string filter = win32gui::FilterList(request.filter);
  const std::string extension = win32gui::DefaultExtension(request.defaultExtension);
  std::vector<char> file(MAX_PATH * 4, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir =
      request.initialDirectory.empty() ? nullptr : request.initialDirectory.c_str();
  dialog.lpstrTitle = request.title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The current directory stays the executable's folder, where later relative
  // names (pipe commands) are looked up.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (request.hideReadOnly) dialog.Flags |= OFN_HIDEREADONLY;
  if (!::GetOpenFileNameA(&dialog)) return false;
  chosen = file.data();
  return true;
}

int Win32Gui::ShowInfoWindow(const InfoWindowContent& content) {
  return win32gui::RunInfoWindow(content);
}

void Win32Gui::SetCursor(Cursor cursor) {
  win32gui::SetBusyCursor(cursor == Cursor::Hourglass);
  ::SetCursor(::LoadCursor(nullptr, cursor == Cursor::Hourglass ? IDC_WAIT : IDC_ARROW));
}

void Win32Gui::ProcessMessages() {
  if (progress_ != nullptr) progress_->Sync();
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.hwnd == nullptr && message.message == kWakeMessage) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

void Win32Gui::WaitForMessages(MainThreadInbox& wake) {
  const DWORD thread = mainThread_;
  wake.SetWakeHook([thread] { ::PostThreadMessageA(thread, kWakeMessage, 0, 0); });
  for (;;) {
    // Wakes that were already consumed by the inbox must not end later waits.
    DropWakeMessages();
    if (!wake.Empty()) return;
    MSG message;
    if (::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

int Win32Gui::GridLineHeight() {
  HDC screen = ::GetDC(nullptr);
  TEXTMETRICA metrics{};
  bool measured = false;
  if (screen != nullptr && gridFont_ != nullptr) {
    HGDIOBJ old = ::SelectObject(screen, static_cast<HFONT>(gridFont_));
    measured = ::GetTextMetricsA(screen, &metrics) != FALSE;
    ::SelectObject(screen, old);
  }
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return measured && metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight)
                                          : ProgressView::GridLineHeight();
}

// Measured in the grid's own font where a screen is there to measure on.
int Win32Gui::GridTextWidth(const std::string& text) {
  HDC screen = ::GetDC(nullptr);
  SIZE size{};
  bool measured = false;
  if (screen != nullptr && gridFont_ != nullptr) {
    HGDIOBJ old = ::SelectObject(screen, static_cast<HFONT>(gridFont_));
    measured = ::GetTextExtentPoint32A(screen, text.data(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
  }
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return measured ? size.cx : progress::SansSerifTextWidth(text);
}
