// The station's window with Win32, drawn from the portable window model: the places
// come from LayOut, the texts and colours from the model and the view; every key and
// click goes through the model's rules before the station hears of it. Each tile is a
// child window of its own whose text is the lines it shows (so the window's texts can
// be read from outside, as the tests do). A failure is said on its tile, never in a box.
#include <windows.h>
// After windows.h, which it stands on.
#include <commdlg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/station_window_view.h"
#include "toolkit/win32/colours_win32.h"

namespace win32gui {
namespace {

using station::StationWindowModel;
using station::WindowAction;
using station::WindowKey;

constexpr char kMainClass[] = "DownloaderStation";
constexpr char kTileClass[] = "DownloaderStationTile";
constexpr char kChoiceClass[] = "DownloaderStationChoice";
constexpr char kTitle[] = "Downloader Station";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
// These identifiers come back in the low word of WM_COMMAND's wParam. Tiles count up from 100, so
// the tile at index 3 is child 103 and cannot meet the five fixed ones.
enum : int { kStartId = 1, kStopId, kSoundId, kHeaderId, kLogId, kTileBase = 100 };
// The choice window's own controls start at 10 because its buttons use the system's IDOK (1) and
// IDCANCEL (2), and one switch tells them all apart.
enum : int { kImageId = 10, kBrowseId, kImageLineId, kListId, kPortsId, kPortsLineId };

// The colour comes in as 0xRRGGBB while a COLORREF holds red in its lowest byte, so the bytes are
// taken apart and put together again: 0x112233 becomes 0x00332211.
COLORREF Ref(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
// One part of the colour to five parts of white, for a ground that dark text stays readable on. A
// channel of 0 becomes 1275 / 6 = 212, and one of 255 stays 255.
COLORREF Faint(std::uint32_t rgb) {
  const auto mix = [](std::uint32_t c) { return static_cast<BYTE>((c + 5 * 255) / 6); };
  return RGB(mix((rgb >> 16) & 0xFF), mix((rgb >> 8) & 0xFF), mix(rgb & 0xFF));
}

// Reads a window's text, at most 4095 bytes of it. The buffer starts zeroed, so a null handle or a
// failed call gives an empty string.
std::string Window(HWND hwnd) {
  char text[4096] = {};
  ::GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

class StationWindow;

// What a tile's window procedure needs to find its way back: the tile window carries a pointer to
// this struct, so the struct must stay at one address for as long as that window lives.
struct TileState {
  StationWindow* owner = nullptr;
  int index = 0;
};

// Keys are caught in the message loop, clicks arrive as messages; both ask the model, and an
// action it lets through goes to the host. Refresh then polls the host into the model and Sync
// copies the model into the controls. Place handles positions and scrolling only, ShowFocus moves
// the Win32 focus to where the model has it. Painting reads the model's view afresh, so no tile
// keeps data of its own.
class StationWindow {
 public:
  StationWindow(StationWindowModel& model, station::StationWindowHost& host)
      : model_(model), host_(host) {}
  // The controls are given font_ without owning it, so the fonts are deleted here, after Run has
  // returned and not while the windows still draw with them.
  ~StationWindow() {
    if (bold_ != nullptr) ::DeleteObject(bold_);
    if (font_ != nullptr) ::DeleteObject(font_);
  }

  void Run();
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleTile(HWND hwnd, int index, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void Create();
  void Refresh();
  void Sync();
  void Place();
  void ShowFocus();
  void Do(WindowAction action);
  void Forward(const std::optional<WindowAction>& action);
  bool Key(const MSG& msg);
  void PaintTile(HWND hwnd, int index);
  std::vector<std::string> TileLines(int index) const;
  double Scale() const;

  StationWindowModel& model_;
  station::StationWindowHost& host_;
  station::WindowLayout layout_;
  HWND hwnd_ = nullptr;
  HWND start_ = nullptr, stop_ = nullptr, sound_ = nullptr, header_ = nullptr, log_ = nullptr;
  std::vector<HWND> tiles_;
  std::vector<std::unique_ptr<TileState>> tileStates_;
  HFONT font_ = nullptr, bold_ = nullptr;
  // How many pixels of the tiles' content lie above the tile area. It is kept between 0 and the
  // overflow, and Place clamps it again since a larger window leaves less to scroll.
  int scrollTop_ = 0;
  // Set when the user closes the window while Stop is enabled. From then on each Refresh looks
  // whether Stop has become disabled and destroys the window if so.
  bool closing_ = false;
  // Set by WM_DESTROY. It ends Run's loop, and tells Forward that the controls are gone.
  bool done_ = false;
};

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExA's last argument arrives here and is stored with the window for later messages.
  // A message that comes before WM_NCCREATE finds no pointer and gets the default handling.
  // WM_NCCREATE itself goes on to Handle, whose default branch lets the creation continue.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* w = reinterpret_cast<StationWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (w == nullptr) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  return w->Handle(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK TileProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* t = reinterpret_cast<TileState*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (t == nullptr || t->owner == nullptr) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  return t->owner->HandleTile(hwnd, t->index, msg, wParam, lParam);
}

// The screen's dots per inch against the usual 96: 144 gives 1.5. A lower figure than 96 is raised
// to 1.0, so nothing is drawn smaller than its design size.
double StationWindow::Scale() const {
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return std::max(1.0, dpi / 96.0);
}

void StationWindow::Create() {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA main{};
  main.lpfnWndProc = MainProc;
  main.hInstance = instance;
  main.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  main.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  main.lpszClassName = kMainClass;
  ::RegisterClassA(&main);
  // This class has no background brush: PaintTile fills the whole tile itself, and erasing it
  // first would make it flicker.
  WNDCLASSA tile{};
  tile.lpfnWndProc = TileProc;
  tile.hInstance = instance;
  tile.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  tile.lpszClassName = kTileClass;
  ::RegisterClassA(&tile);

  const double scale = Scale();
  // A negative height asks for the height of the characters rather than of the whole line: at a
  // scale of 1.5 this is -18.
  font_ = ::CreateFontA(-static_cast<int>(12 * scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, "Tahoma");
  bold_ = ::CreateFontA(-static_cast<int>(12 * scale), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                        ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, "Tahoma");
  // The number of tiles is settled here for the window's life; the view polled later may hold
  // fewer, which is why TileLines and PaintTile check their index.
  const int ports = static_cast<int>(host_.Poll().tiles.size());
  // The size wanted for the client area, before the frame is added. Nine ports give 760 by 560,
  // ten give 980 by 560 and seventeen give 980 by 700, each times the scale.
  const int width = static_cast<int>((ports > 9 ? 980 : 760) * scale);
  const int height = static_cast<int>((ports > 16 ? 700 : ports > 8 ? 560 : 460) * scale);
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW | WS_VSCROLL, FALSE, WS_EX_CONTROLPARENT);
  // Creation already sends messages, so Handle can run while hwnd_ is still null and tiles_ is
  // empty. That is why Handle is passed the window and why WM_SIZE looks for tiles first.
  hwnd_ = ::CreateWindowExA(WS_EX_CONTROLPARENT, kMainClass, kTitle,
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            instance, this);
  // The 10 by 10 size is only a start: Run calls Place before the window is shown, and that gives
  // each control its real rectangle.
  auto child = [&](const char* cls, const char* text, DWORD style, int id) {
    HWND h =
        ::CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    ::SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return h;
  };
  header_ = child("STATIC", "", SS_LEFT | SS_NOPREFIX, kHeaderId);
  start_ = child("BUTTON", "&Start", BS_PUSHBUTTON | WS_TABSTOP, kStartId);
  stop_ = child("BUTTON", "S&top", BS_PUSHBUTTON | WS_TABSTOP, kStopId);
  // A plain check box does not tick itself when clicked. The tick is set by Sync from the model,
  // so the two cannot drift apart.
  sound_ = child("BUTTON", "Sound on &failure", BS_CHECKBOX | WS_TABSTOP, kSoundId);
  log_ = child("STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE, kLogId);
  for (int i = 0; i < ports; ++i) {
    // Each state is allocated on its own, so that its address stays the same when the vector
    // grows; the tile's window holds the raw pointer.
    tileStates_.push_back(std::make_unique<TileState>(TileState{this, i}));
    tiles_.push_back(::CreateWindowExA(0, kTileClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                       hwnd_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTileBase + i)),
                                       instance, tileStates_.back().get()));
  }
}

void StationWindow::Run() {
  // The order counts. Create makes the controls that Refresh fills, and Refresh sets which buttons
  // are enabled. Place fills layout_, and ShowFocus needs both of these.
  Create();
  Refresh();
  Place();
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);
  ShowFocus();
  ::SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr);
  MSG msg;
  // No WM_QUIT is posted when the window goes, so done_ is tested before waiting for the next
  // message. The test for more than 0 also ends the loop on WM_QUIT (0) and on an error (-1).
  while (!done_ && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // A message that Key takes is neither translated nor dispatched, so the focused button does
    // not act on it a second time.
    if (Key(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

// The model's keys, before any control takes them.
bool StationWindow::Key(const MSG& msg) {
  // Messages for other windows of this thread pass through untouched.
  if (msg.hwnd != hwnd_ && !::IsChild(hwnd_, msg.hwnd)) return false;
  if (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR) {
    // The buttons' letters: Alt+S, Alt+T, Alt+F.
    switch (msg.wParam | (msg.message == WM_SYSCHAR ? 0 : 0x20)) {
      case 's':
        Do(WindowAction::kStart);
        return true;
      case 't':
        Do(WindowAction::kStop);
        return true;
      case 'f':
        model_.SetFocus(StationWindowModel::Focus::kSound);
        Forward(model_.Key(WindowKey::kSpace));
        return true;
      default:
        return false;
    }
  }
  if (msg.message == WM_CHAR || msg.message == WM_KEYUP) {
    // A key the model took leaves no character or release for the controls.
    return msg.wParam == VK_TAB || msg.wParam == VK_RETURN || msg.wParam == VK_SPACE ||
           msg.wParam == VK_ESCAPE || msg.wParam == ' ' || msg.wParam == '\r' ||
           msg.wParam == '\t' || msg.wParam == 27;
  }
  if (msg.message != WM_KEYDOWN) return false;
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // Combinations with Ctrl are left to the controls.
  if (ctrl) return false;
  std::optional<WindowKey> key;
  switch (msg.wParam) {
    case VK_TAB:
      key = shift ? WindowKey::kBackTab : WindowKey::kTab;
      break;
    case VK_RETURN:
      key = WindowKey::kEnter;
      break;
    case VK_SPACE:
      key = WindowKey::kSpace;
      break;
    case VK_F5:
      key = WindowKey::kF5;
      break;
    case VK_ESCAPE:
      key = WindowKey::kEscape;
      break;
    // For a letter, WM_KEYDOWN carries the code of the capital whatever the state of Caps Lock, so
    // only Shift has to be looked at.
    case 'R':
      if (!shift) key = WindowKey::kR;
      break;
    default:
      break;
  }
  // A key without a meaning here goes on to the control that has the focus.
  if (!key) return false;
  Forward(model_.Key(*key));
  return true;
}

// Runs on each timer tick and after each forwarded action. It polls first, so that Sync and the
// closing test see the newest state. DestroyWindow delivers WM_DESTROY before it returns, so a
// caller may find done_ set afterwards.
void StationWindow::Refresh() {
  if (model_.Update(host_.Poll())) ::MessageBeep(MB_ICONHAND);
  Sync();
  if (closing_ && !model_.StopEnabled()) ::DestroyWindow(hwnd_);
}

void StationWindow::Sync() {
  if (hwnd_ == nullptr) return;
  const station::StationView& v = model_.View();
  ::EnableWindow(start_, model_.StartEnabled());
  ::EnableWindow(stop_, model_.StopEnabled());
  const std::string caption = model_.StopCaption();
  // This runs ten times a second, so a text is written only when it differs from what the control
  // shows; writing it each time would repaint the control and make it flicker.
  if (Window(stop_) != caption) ::SetWindowTextA(stop_, caption.c_str());
  ::SendMessageA(sound_, BM_SETCHECK, model_.SoundOn() ? BST_CHECKED : BST_UNCHECKED, 0);
  std::string header =
      "Image " + station::ImageLine(v.image) + "\n" + station::TotalsLine(v.totals, v.watch);
  if (!v.next.empty()) header += "  -  Next: " + v.next;
  if (Window(header_) != header) ::SetWindowTextA(header_, header.c_str());
  const std::string log = v.logPath.empty() ? "No log" : "Log: " + v.logPath;
  if (Window(log_) != log) ::SetWindowTextA(log_, log.c_str());
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    std::string text;
    for (const std::string& line : TileLines(static_cast<int>(i)))
      text += (text.empty() ? "" : "\n") + line;
    // The joined lines serve as the sign of change too: a step from 40 % to 41 % alters the text
    // and so repaints the tile. The repaint must be asked for, because setting the text of a
    // window of this class does not draw it.
    if (Window(tiles_[i]) != text) {
      ::SetWindowTextA(tiles_[i], text.c_str());
      ::InvalidateRect(tiles_[i], nullptr, FALSE);
    }
  }
}

std::vector<std::string> StationWindow::TileLines(int index) const {
  const station::StationView& v = model_.View();
  // A tile beyond the polled view has no lines, and Sync then shows it with an empty text.
  if (index < 0 || static_cast<std::size_t>(index) >= v.tiles.size()) return {};
  const station::Tile& t = v.tiles[static_cast<std::size_t>(index)];
  const station::TileText text = station::TextOf(t, v.watch);
  std::vector<std::string> lines{text.title, text.state};
  // The percentage line exists only for a tile with a bar, so the result is the third line of the
  // text without a bar and the fourth with one. Readers of the window's text cannot count on a
  // fixed place.
  if (t.showBar) lines.push_back(std::to_string(t.percent) + " %");
  lines.push_back(text.result);
  if (!text.counts.empty()) lines.push_back(text.counts);
  return lines;
}

void StationWindow::Place() {
  RECT client;
  ::GetClientRect(hwnd_, &client);
  const int ports = static_cast<int>(tiles_.size());
  layout_ = station::LayOut(ports, client.right, client.bottom, Scale());
  auto set = [](HWND h, const Rect& r) { ::MoveWindow(h, r.left, r.top, r.width, r.height, TRUE); };
  set(header_, layout_.header);
  set(start_, layout_.startButton);
  set(stop_, layout_.stopButton);
  set(sound_, layout_.muteBox);
  set(log_, layout_.logLabel);
  // Past the area's height the tiles scroll with the window's scroll bar.
  const int overflow = std::max(layout_.contentHeight - layout_.tileArea.height, 0);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The bar's last position is nMax - nPage + 1. With content 700 high in an area of 500 that is
  // 699 - 500 + 1 = 200, just the overflow, so the last tile can be scrolled fully into view and
  // no further.
  info.nMax = overflow > 0 ? layout_.contentHeight - 1 : 0;
  info.nPage = overflow > 0 ? static_cast<UINT>(layout_.tileArea.height) : 0;
  scrollTop_ = std::clamp(scrollTop_, 0, overflow);
  info.nPos = scrollTop_;
  ::SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  ::ShowScrollBar(hwnd_, SB_VERT, overflow > 0);
  for (std::size_t i = 0; i < tiles_.size() && i < layout_.tiles.size(); ++i) {
    Rect r = layout_.tiles[i];
    // The layout's tile rectangles count from the corner of the tile area, so its place in the
    // window is added and the scrolled distance taken off.
    r.left += layout_.tileArea.left;
    r.top += layout_.tileArea.top - scrollTop_;
    // A tile that has scrolled wholly above the area is hidden, or it would lie over the controls
    // there. With the area's top at 60, a tile 100 high that has moved to -40 ends at 60 and is
    // hidden.
    const bool inArea = r.top + r.height > layout_.tileArea.top;
    ::ShowWindow(tiles_[i], inArea ? SW_SHOWNA : SW_HIDE);
    set(tiles_[i], r);
  }
}

// Reads which buttons are enabled from the controls themselves, so Sync must have run since the
// model last changed; Forward sees to that through Refresh.
void StationWindow::ShowFocus() {
  HWND target = nullptr;
  switch (model_.FocusKind()) {
    case StationWindowModel::Focus::kStart:
      // A disabled window cannot take keys. The target then stays null and the focus goes to the
      // main window, where Key still hears the keyboard.
      if (::IsWindowEnabled(start_)) target = start_;
      break;
    case StationWindowModel::Focus::kStop:
      if (::IsWindowEnabled(stop_)) target = stop_;
      break;
    case StationWindowModel::Focus::kSound:
      target = sound_;
      break;
    case StationWindowModel::Focus::kTile: {
      const int t = model_.FocusedTile();
      if (t >= 0 && static_cast<std::size_t>(t) < tiles_.size()) {
        target = tiles_[static_cast<std::size_t>(t)];
        // Brought into view where the tiles scroll.
        const Rect& r = layout_.tiles[static_cast<std::size_t>(t)];
        // With an area 300 high and nothing scrolled, a tile from 250 to 350 sticks out, so its
        // top becomes the new offset, and Place limits that to the overflow. Place also replaces
        // layout_, so r must not be read after the call.
        if (r.top < scrollTop_ || r.top + r.height > scrollTop_ + layout_.tileArea.height) {
          scrollTop_ = r.top;
          Place();
        }
      }
      break;
    }
  }
  ::SetFocus(target != nullptr ? target : hwnd_);
  // The thick border marks the focused tile, so the one that lost the focus has to be drawn again
  // as well.
  for (HWND t : tiles_) ::InvalidateRect(t, nullptr, FALSE);
}

void StationWindow::Do(WindowAction action) { Forward(model_.Press(action)); }

// The host acts before Refresh polls it, so the window can show the effect at once. Without an
// action the refresh is still needed, since a key may have changed only the model, such as its
// focus. Refresh may also destroy a closing window, hence the test before the focus is moved.
void StationWindow::Forward(const std::optional<WindowAction>& action) {
  if (action) host_.Perform(*action, model_.FocusedTile());
  Refresh();
  if (!done_) ShowFocus();
}

LRESULT StationWindow::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kRefreshTimer) Refresh();
      return 0;
    case WM_SIZE:
      if (!tiles_.empty()) Place();
      return 0;
    case WM_COMMAND:
      // The buttons lack BS_NOTIFY, so a click is what they report here, and the notification code
      // in the high word need not be read.
      switch (LOWORD(wParam)) {
        case kStartId:
          Do(WindowAction::kStart);
          return 0;
        case kStopId:
          Do(WindowAction::kStop);
          return 0;
        case kSoundId:
          model_.SetFocus(StationWindowModel::Focus::kSound);
          model_.Act(WindowAction::kToggleSound);
          // Sync alone is enough here: the sound setting lives in the model, so the host is not
          // polled.
          Sync();
          return 0;
        default:
          break;
      }
      break;
    case WM_VSCROLL: {
      const int overflow = std::max(layout_.contentHeight - layout_.tileArea.height, 0);
      // One line of scrolling is the height of one tile; 20 pixels stand in when the layout has
      // none.
      const int step = layout_.tiles.empty() ? 20 : layout_.tiles[0].height;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          scrollTop_ -= step;
          break;
        case SB_LINEDOWN:
          scrollTop_ += step;
          break;
        case SB_PAGEUP:
          scrollTop_ -= layout_.tileArea.height;
          break;
        case SB_PAGEDOWN:
          scrollTop_ += layout_.tileArea.height;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          scrollTop_ = HIWORD(wParam);
          break;
        default:
          break;
      }
      scrollTop_ = std::clamp(scrollTop_, 0, overflow);
      Place();
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Turning the wheel forward gives a positive delta, which must lower the offset: one notch
      // is 120 / 120 = 1 tile height up. A focused tile's default handling passes the message up
      // to this window.
      scrollTop_ -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA *
                    (layout_.tiles.empty() ? 20 : layout_.tiles[0].height);
      scrollTop_ =
          std::clamp(scrollTop_, 0, std::max(layout_.contentHeight - layout_.tileArea.height, 0));
      Place();
      return 0;
    case WM_CTLCOLORSTATIC:
      return ButtonFaceColours(wParam);
    case WM_CLOSE:
      // Closing while the station runs is a Stop; the window closes once it has ended.
      if (model_.StopEnabled()) {
        // Set before the Stop is forwarded, because the Refresh inside Do can already find the
        // station ended and destroy the window there and then.
        closing_ = true;
        Do(WindowAction::kStop);
        return 0;
      }
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd, kRefreshTimer);
      done_ = true;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT StationWindow::HandleTile(HWND hwnd, int index, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintTile(hwnd, index);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      // The model learns of the click first; ShowFocus then moves the Win32 focus to the tile and
      // scrolls it into view if it is partly hidden.
      model_.SetFocus(StationWindowModel::Focus::kTile, index);
      ShowFocus();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

void StationWindow::PaintTile(HWND hwnd, int index) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  RECT box;
  ::GetClientRect(hwnd, &box);
  const station::StationView& v = model_.View();
  // A default tile is drawn when the view has none for this index. BeginPaint and EndPaint must
  // run even so, or Windows would go on sending WM_PAINT.
  station::Tile tile;
  if (static_cast<std::size_t>(index) < v.tiles.size())
    tile = v.tiles[static_cast<std::size_t>(index)];
  const std::uint32_t tone = station::ToneColour(tile.tone);
  const double scale = Scale();
  const int pad = static_cast<int>(4 * scale);
  const int band = static_cast<int>(6 * scale);
  HBRUSH ground = ::CreateSolidBrush(Faint(tone));
  ::FillRect(dc, &box, ground);
  ::DeleteObject(ground);
  HBRUSH toneBrush = ::CreateSolidBrush(Ref(tone));
  RECT bandRect{box.left, box.top, box.left + band, box.bottom};
  ::FillRect(dc, &bandRect, toneBrush);
  const bool focused = ::GetFocus() == hwnd;
  HPEN pen = ::CreatePen(PS_SOLID, focused ? static_cast<int>(3 * scale) : 1,
                         focused ? ::GetSysColor(COLOR_HIGHLIGHT) : RGB(0x90, 0x90, 0x90));
  // The first pen, brush and font of the device context are kept, to be selected back at the end:
  // a GDI object must not be deleted while it is still selected.
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::Rectangle(dc, box.left, box.top, box.right, box.bottom);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ oldFont = ::SelectObject(dc, font_);
  TEXTMETRICA metrics;
  ::GetTextMetricsA(dc, &metrics);
  // The height of one text row. The y below is the top of the next free row, and both say and bar
  // move it down by this much, so their order of calls is the order on the tile.
  const int line = metrics.tmHeight + metrics.tmExternalLeading;
  const station::TileText text = station::TextOf(tile, v.watch);
  const int left = static_cast<int>(box.left) + band + pad;
  const int right = static_cast<int>(box.right) - pad;
  int y = box.top + pad;
  auto say = [&](const std::string& s, HFONT f) {
    ::SelectObject(dc, f);
    RECT r{left, y, right, y + line};
    ::DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_VCENTER);
    y += line;
  };
  auto bar = [&] {
    // Without a bar its row stays empty, so that the result stands at the same height on all tiles
    // of one layout.
    if (!tile.showBar) {
      y += line;
      return;
    }
    ::SelectObject(dc, font_);
    // Room is kept for the widest percentage, so the bar's right end stays put while the number
    // grows. In a very narrow tile the bar still gets 10 pixels.
    SIZE percentSize;
    ::GetTextExtentPoint32A(dc, "100 %", 5, &percentSize);
    const int barRight = std::max(right - static_cast<int>(percentSize.cx) - pad, left + 10);
    HPEN grey = ::CreatePen(PS_SOLID, 1, RGB(0x70, 0x70, 0x70));
    ::SelectObject(dc, grey);
    ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
    ::Rectangle(dc, left, y + 2, barRight, y + line - 2);
    // The share of the width inside the frame: from 10 to 112 there are 100 pixels, and 30 of 60
    // packets fill 50 of them. A total of 0 means no fill, which also avoids the division.
    const int filled =
        tile.packetsTotal > 0 ? (barRight - left - 2) * tile.packetsDone / tile.packetsTotal : 0;
    RECT fill{left + 1, y + 3, left + 1 + filled, y + line - 3};
    ::FillRect(dc, &fill, toneBrush);
    ::SelectObject(dc, pen);
    ::DeleteObject(grey);
    const std::string percent = std::to_string(tile.percent) + " %";
    RECT r{barRight + pad, y, right, y + line};
    ::DrawTextA(dc, percent.c_str(), static_cast<int>(percent.size()), &r,
                DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    y += line;
  };
  // The compact layout has three rows, with title and state sharing the first. The counts are not
  // drawn, though the window's text still holds them.
  if (layout_.compact) {
    say(text.title + "  " + text.state, bold_);
    bar();
    say(text.result, font_);
  } else {
    say(text.title, bold_);
    say(text.state, font_);
    // With the tile's bottom at 100, a pad of 4, y at 50 and rows of 14, counts leave 100 - 4 - 50
    // - 14 = 32. A result that wraps to 28 is drawn whole; one that needs 42 falls back to a
    // single row cut with an ellipsis.
    bar();
    // The result whole, over the lines left above the counts, where it fits.
    const int leftOver = box.bottom - pad - y - (text.counts.empty() ? 0 : line);
    // DT_CALCRECT draws nothing: it only grows this rectangle to the height of the wrapped text,
    // in the font selected at that moment.
    RECT need{left, y, right, y};
    ::SelectObject(dc, font_);
    ::DrawTextA(dc, text.result.c_str(), static_cast<int>(text.result.size()), &need,
                DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    if (need.bottom - need.top > line && need.bottom - need.top <= leftOver) {
      RECT r{left, y, right, y + leftOver};
      ::DrawTextA(dc, text.result.c_str(), static_cast<int>(text.result.size()), &r,
                  DT_WORDBREAK | DT_NOPREFIX);
      y += need.bottom - need.top;
    } else {
      say(text.result, font_);
    }
    if (!text.counts.empty()) {
      // The counts sit on the tile's last row, or lower if the rows above have already passed it,
      // so they never cover the result.
      y = std::max(y, static_cast<int>(box.bottom) - pad - line);
      say(text.counts, font_);
    }
  }
  ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(pen);
  ::DeleteObject(toneBrush);
  ::EndPaint(hwnd, &ps);
}

// The question of what to program.
class ChoiceWindow {
 public:
  ChoiceWindow(station::StationChoice& choice, station::StationWindowHost& host)
      : choice_(choice), host_(host) {}
  bool Ask();
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void Check();
  void FieldToList();
  void ListToField();

  station::StationChoice& choice_;
  station::StationWindowHost& host_;
  HWND hwnd_ = nullptr, image_ = nullptr, imageLine_ = nullptr, list_ = nullptr;
  HWND ports_ = nullptr, portsLine_ = nullptr, ok_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<std::string> listed_;
  // True while one of the two port controls is being filled from the other, so that the change
  // this causes is not carried back.
  bool syncing_ = false;
  // Below 0 while the question is open; afterwards IDOK or IDCANCEL. Setting it is what ends Ask's
  // loop.
  int result_ = -1;
};

LRESULT CALLBACK ChoiceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* w = reinterpret_cast<ChoiceWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (w == nullptr) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  return w->Handle(hwnd, msg, wParam, lParam);
}

bool ChoiceWindow::Ask() {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA cls{};
  cls.lpfnWndProc = ChoiceProc;
  cls.hInstance = instance;
  cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  cls.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = kChoiceClass;
  ::RegisterClassA(&cls);
  font_ =
      ::CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
  RECT frame{0, 0, 560, 380};
  ::AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_CONTROLPARENT);
  hwnd_ = ::CreateWindowExA(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kChoiceClass,
                            "Downloader Station: what to program", WS_CAPTION | WS_SYSMENU,
                            CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance, this);
  auto child = [&](const char* c, const char* text, DWORD style, int id, int x, int y, int w, int h,
                   DWORD ex = 0) {
    HWND hw =
        ::CreateWindowExA(ex, c, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    ::SendMessageA(hw, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return hw;
  };
  child("STATIC", "&Image:", SS_LEFT, -1, 10, 14, 150, 18);
  // Check reads the image field, the ports field and the OK button, so it first runs once they all
  // exist, with the starting values taken from the caller's choice.
  image_ = child("EDIT", choice_.image.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, kImageId, 165, 10, 290,
                 22, WS_EX_CLIENTEDGE);
  child("BUTTON", "&Browse...", BS_PUSHBUTTON | WS_TABSTOP, kBrowseId, 462, 9, 88, 24);
  imageLine_ = child("STATIC", "", SS_LEFT | SS_NOPREFIX, kImageLineId, 165, 38, 385, 34);
  child("STATIC", "Ports of this &system:", SS_LEFT, -1, 10, 80, 150, 18);
  list_ = child("LISTBOX", "", LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, kListId, 165,
                78, 385, 180, WS_EX_CLIENTEDGE);
  child("STATIC", "&Ports (COM1-COM8, COM12):", SS_LEFT, -1, 10, 274, 150, 18);
  ports_ = child("EDIT", station::FieldOfPorts(choice_.ports).c_str(), ES_AUTOHSCROLL | WS_TABSTOP,
                 kPortsId, 165, 270, 385, 22, WS_EX_CLIENTEDGE);
  portsLine_ = child("STATIC", "", SS_LEFT | SS_NOPREFIX, kPortsLineId, 165, 298, 385, 18);
  ok_ = child("BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 370, 340, 88, 26);
  child("BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 462, 340, 88, 26);
  // The list box does not sort, so its row numbers match the indexes of listed_. The two
  // conversions between field and list depend on that.
  listed_ = host_.SystemPorts();
  for (const std::string& p : listed_)
    ::SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
  FieldToList();
  Check();
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetFocus(image_);
  MSG msg;
  while (result_ < 0 && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Gives the window a dialog's keys: Tab moves between the controls, Enter arrives as IDOK and
    // Escape as IDCANCEL.
    if (::IsDialogMessageA(hwnd_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  ::DestroyWindow(hwnd_);
  ::DeleteObject(font_);
  // If the loop ended without an answer, result_ is still -1 and the question counts as cancelled.
  return result_ == IDOK;
}

void ChoiceWindow::Check() {
  bool usable = false;
  const std::string file = Window(image_);
  // Without a file name the host is not asked, usable stays false and so OK stays disabled.
  const std::string line = file.empty() ? "No image chosen" : host_.DescribeImage(file, usable);
  ::SetWindowTextA(imageLine_, line.c_str());
  std::string error;
  const std::vector<std::string> ports = station::PortsOfField(Window(ports_), error);
  const std::string said =
      ports.empty() ? error
                    : std::to_string(ports.size()) + (ports.size() == 1 ? " port" : " ports");
  ::SetWindowTextA(portsLine_, said.c_str());
  ::EnableWindow(ok_, usable && !ports.empty());
  // The choice is written at each check, not just on OK, so after a cancel it holds the last texts
  // typed; Ask's return value tells whether they count.
  choice_.image = file;
  choice_.ports = ports;
}

// Selects in the list just those ports that the field names. A named port which this system does
// not list has no row and stays in the field only.
void ChoiceWindow::FieldToList() {
  if (syncing_) return;
  syncing_ = true;
  std::string error;
  const std::vector<std::string> ports = station::PortsOfField(Window(ports_), error);
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    const bool named = std::find(ports.begin(), ports.end(), listed_[i]) != ports.end();
    ::SendMessageA(list_, LB_SETSEL, named, static_cast<LPARAM>(i));
  }
  syncing_ = false;
}

void ChoiceWindow::ListToField() {
  if (syncing_) return;
  syncing_ = true;
  std::string error;
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < listed_.size(); ++i)
    if (::SendMessageA(list_, LB_GETSEL, i, 0) > 0) ports.push_back(listed_[i]);
  // Ports typed by hand that the list cannot show are kept, behind the selected ones. If the list
  // has COM1 and COM3, the field names COM1 and COM12, and COM3 is then selected, the result is
  // COM1, COM3, COM12.
  for (const std::string& p : station::PortsOfField(Window(ports_), error))
    if (std::find(listed_.begin(), listed_.end(), p) == listed_.end()) ports.push_back(p);
  ::SetWindowTextA(ports_, station::FieldOfPorts(ports).c_str());
  syncing_ = false;
  Check();
}

LRESULT ChoiceWindow::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Enter sends IDOK even while the button is disabled, so its state is tested here too.
          if (::IsWindowEnabled(ok_)) result_ = IDOK;
          return 0;
        case IDCANCEL:
          result_ = IDCANCEL;
          return 0;
        case kBrowseId: {
          char file[MAX_PATH] = {};
          const std::string now = Window(image_);
          // The dialog opens with the present name filled in. At most MAX_PATH - 1 characters are
          // copied into the zeroed buffer; string::copy adds no terminator, so the last byte must
          // stay free.
          now.copy(file, std::min(now.size(), sizeof file - 1));
          OPENFILENAMEA ofn{};
          ofn.lStructSize = sizeof ofn;
          ofn.hwndOwner = hwnd;
          // Pairs of a label and its patterns, each ended by a zero character; the literal's own
          // final zero supplies the second one that closes the list.
          ofn.lpstrFilter = "Object images (*.obj;*.hex)\0*.obj;*.hex\0All files (*.*)\0*.*\0";
          ofn.lpstrFile = file;
          ofn.nMaxFile = sizeof file;
          ofn.lpstrTitle = "Open image";
          ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
          // Setting the field's text raises EN_CHANGE, and through it Check looks at the new file.
          // After a cancel the field is left as it was.
          if (::GetOpenFileNameA(&ofn)) ::SetWindowTextA(image_, file);
          return 0;
        }
        case kImageId:
          if (HIWORD(wParam) == EN_CHANGE) Check();
          return 0;
        case kPortsId:
          if (HIWORD(wParam) == EN_CHANGE) {
            FieldToList();
            Check();
          }
          return 0;
        case kListId:
          if (HIWORD(wParam) == LBN_SELCHANGE) ListToField();
          return 0;
        default:
          break;
      }
      break;
    case WM_CTLCOLORSTATIC:
      return ButtonFaceColours(wParam);
    case WM_CLOSE:
      // The window is not destroyed here: Ask does that once its loop has seen the result.
      result_ = IDCANCEL;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Both calls block until their window is gone, so the window objects can live on the stack and
// hold plain references to the model, the choice and the host.
class Win32StationWindowView : public station::StationWindowView {
 public:
  bool AskChoice(station::StationChoice& choice, station::StationWindowHost& host) override {
    ChoiceWindow window(choice, host);
    return window.Ask();
  }
  void Run(StationWindowModel& model, station::StationWindowHost& host) override {
    StationWindow window(model, host);
    window.Run();
  }
};

}  // namespace
}  // namespace win32gui

// qvstation.exe links the window in and finds it by this name, as the Qt build loads
// its module.
extern "C" __declspec(dllexport) station::StationWindowView* DownloaderMakeStationWindow() {
  // Started from the Start menu, the console the system opened for this process alone
  // would stand empty beside the window: it is let go (output to a file or a pipe stays).
  DWORD processes[2];
  // A count of 1 means this process is alone on its console. Started from a command prompt the
  // shell is counted too, which gives 2 or more, and the console is kept; with no console at all
  // the call returns 0 and nothing is let go.
  if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
  // The pointer is not kept here and the view is not deleted here; it holds no state between its
  // calls.
  return new win32gui::Win32StationWindowView();
}
