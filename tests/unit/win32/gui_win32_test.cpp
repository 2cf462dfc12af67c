// The Win32 toolkit layer: dialog pieces and the main thread's wait.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "gui/info_window.h"
#include "gui/main_thread_inbox.h"
#include "toolkit/win32/info_window_win32.h"
#include "toolkit/win32/win32_gui.h"

TEST(Win32Dialogs, OpenDialogFilterAndExtension) {
  // Each bar becomes a NUL and one more NUL closes the list.
  const std::string list = win32gui::FilterList("Object Files (*.obj)|*.obj|All Files (*.*)|*.*");
  // The length is given because the literal contains NULs and would otherwise be cut at the first
  // one: 21 + 6 + 16 + 4 = 47, each part counted with its NUL. The string's own terminator then
  // supplies the second NUL that ends such a list for the Win32 dialog.
  EXPECT_EQ(list, std::string("Object Files (*.obj)\0*.obj\0All Files (*.*)\0*.*\0", 47));
  EXPECT_EQ(win32gui::DefaultExtension(".obj"), "obj");
  EXPECT_EQ(win32gui::DefaultExtension("obj"), "obj");
  EXPECT_EQ(win32gui::DefaultExtension(""), "");
}

// Work posted from another thread ends the wait, also when the wake of an earlier
// post is still in the queue.
TEST(Win32MessageWait, WakesOnTheInboxOnly) {
  Win32Gui gui;
  MainThreadInbox inbox;
  std::atomic<int> ran{0};
  for (int round = 0; round < 3; ++round) {
    std::thread poster([&] {
      ::Sleep(30);
      inbox.Post([&] { ++ran; });
    });
    gui.WaitForMessages(inbox);
    // Joined before RunPending, so the work is in the inbox by then, whatever ended the wait.
    poster.join();
    gui.ProcessMessages();
    EXPECT_EQ(inbox.RunPending(), 1) << "round " << round;
  }
  EXPECT_EQ(ran.load(), 3);

  // A post made before the wait is not waited for.
  inbox.Post([&] { ++ran; });
  gui.WaitForMessages(inbox);
  EXPECT_EQ(inbox.RunPending(), 1);
}

TEST(Win32MessageWait, WindowMessagesEndTheWaitAndAreDispatched) {
  Win32Gui gui;
  MainThreadInbox inbox;
  // Taken here because inside the lambda the call would return the id of the posting thread.
  const DWORD self = ::GetCurrentThreadId();
  std::thread poster([self] {
    ::Sleep(30);
    ::PostThreadMessageA(self, WM_USER + 7, 0, 0);
  });
  gui.WaitForMessages(inbox);
  poster.join();
  MSG message;
  // Looks without removing, so the message is still there for ProcessMessages to take. The later
  // look, with the range 0 to 0, covers all messages and must find none.
  EXPECT_TRUE(::PeekMessageA(&message, nullptr, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  gui.ProcessMessages();
  EXPECT_FALSE(::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(inbox.Empty());
}

namespace {

// Windows can be made only where Wine has a display driver (the stage gives the unit
// tests its null driver).
bool WindowsCanBeMade() {
  // Tries a tiny window that is never shown, as creation itself is what fails without a display
  // driver. The two info window tests use the answer in opposite ways, so one of them is skipped.
  HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

std::string Text(HWND window) {
  char buffer[1024] = {};
  ::GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// A control of the window, also one inside a panel.
struct FindControl {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND hwnd, LPARAM lParam) {
  auto* f = reinterpret_cast<FindControl*>(lParam);
  // TRUE continues the enumeration and FALSE ends it, so the first control with the id wins.
  if (::GetDlgCtrlID(hwnd) != f->id) return TRUE;
  f->found = hwnd;
  return FALSE;
}

HWND Control(HWND window, int id) {
  // EnumChildWindows also visits children of children, whereas GetDlgItem finds only direct ones.
  // The result stays null when no control matches.
  FindControl find{id, nullptr};
  ::EnumChildWindows(window, MatchControl, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

struct Seen {
  std::string title, product, firmware, checksum, compileDate, message;
  bool cancelHasFocusFirst = false;
};

// Shows the window and, from another thread, reads it and then acts on it as a user.
int ShowAndAct(const InfoWindowContent& content, const std::function<void(HWND)>& act, Seen& seen) {
  // RunInfoWindow holds the calling thread until the window closes, so the user's part needs a
  // thread of its own. It fills seen, which the caller may read only after the join.
  std::thread user([&] {
    HWND window = nullptr;
    // Waits up to about 10 seconds (1000 times 10 ms). If no window appears, seen keeps its empty
    // values and the checks of the caller fail.
    for (int i = 0; i < 1000 && window == nullptr; ++i) {
      window = ::FindWindowA(win32gui::kInfoWindowClass, nullptr);
      if (window == nullptr) ::Sleep(10);
    }
    if (window == nullptr) return;
    seen.title = Text(window);
    seen.product = Text(Control(window, win32gui::kInfoProductId));
    seen.firmware = Text(Control(window, win32gui::kInfoFirmwareId));
    seen.checksum = Text(Control(window, win32gui::kInfoChecksumId));
    seen.compileDate = Text(Control(window, win32gui::kInfoCompileDateId));
    seen.message = Text(::GetDlgItem(window, win32gui::kInfoMessageId));
    // Focus belongs to the thread that owns the window, so that thread is queried; GetFocus would
    // answer only for this one. It has to happen before act, which may move the focus or close the
    // window.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
    seen.cancelHasFocusFirst = info.hwndFocus == ::GetDlgItem(window, win32gui::kInfoCancelId);
    act(window);
    // A window the action did not close is closed, so that the test ends.
    for (int i = 0; i < 1000 && ::IsWindow(window); ++i) ::Sleep(10);
    if (::IsWindow(window)) ::PostMessageA(window, WM_CLOSE, 0, 0);
  });
  const int result = win32gui::RunInfoWindow(content);
  user.join();
  return result;
}

// The keys are posted, not sent, so that they pass through the message loop of the window's thread
// as typed keys do.
void Key(HWND window, int control, WPARAM key) {
  ::PostMessageA(::GetDlgItem(window, control), WM_KEYDOWN, key, 0);
  ::PostMessageA(::GetDlgItem(window, control), WM_KEYUP, key, 0);
}

}  // namespace

TEST(Win32InfoWindow, ShowsTheImageAndAnswersTheUsersChoice) {
  if (!WindowsCanBeMade()) GTEST_SKIP() << "no display driver";
  InfoWindowContent content;
  content.company = "Acme";
  content.product = "Widget";
  content.firmware = "Widget firmware 1.0";
  content.checksum = "65535";
  content.compileDate = "Wednesday, March 15, 2023, 02:30 pm";
  content.message = "Line one\r\nLine two";

  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    int result;
  };
  const Case cases[] = {
      {"Download pressed",
       [](HWND w) { ::PostMessageA(::GetDlgItem(w, win32gui::kInfoDownloadId), BM_CLICK, 0, 0); },
       kModalOk},
      {"Cancel pressed",
       [](HWND w) { ::PostMessageA(::GetDlgItem(w, win32gui::kInfoCancelId), BM_CLICK, 0, 0); },
       kModalCancel},
      {"Enter at once", [](HWND w) { Key(w, win32gui::kInfoCancelId, VK_RETURN); }, kModalCancel},
      {"Tab to Download, then Enter",
       [](HWND w) {
         Key(w, win32gui::kInfoCancelId, VK_TAB);
         // As a person does: Enter once the focus is seen on Download, however long the
         // window takes to move it on a loaded machine.
         const HWND download = ::GetDlgItem(w, win32gui::kInfoDownloadId);
         for (int i = 0; i < 500; ++i) {
           GUITHREADINFO info{};
           info.cbSize = sizeof info;
           ::GetGUIThreadInfo(::GetWindowThreadProcessId(w, nullptr), &info);
           if (info.hwndFocus == download) break;
           ::Sleep(10);
         }
         Key(w, win32gui::kInfoDownloadId, VK_RETURN);
       },
       kModalOk},
      {"Escape", [](HWND w) { Key(w, win32gui::kInfoCancelId, VK_ESCAPE); }, kModalCancel},
      {"close box", [](HWND w) { ::PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, kModalCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    EXPECT_EQ(ShowAndAct(content, c.act, seen), c.result);
    EXPECT_EQ(seen.title, "Acme - Widget Loader v1.6");
    EXPECT_EQ(seen.product, content.product);
    EXPECT_EQ(seen.firmware, content.firmware);
    EXPECT_EQ(seen.checksum, content.checksum);
    EXPECT_EQ(seen.compileDate, content.compileDate);
    EXPECT_EQ(seen.message, content.message);
    EXPECT_TRUE(seen.cancelHasFocusFirst);
    EXPECT_EQ(::FindWindowA(win32gui::kInfoWindowClass, nullptr), nullptr);
  }
}

TEST(Win32InfoWindow, WithoutADisplayTheWindowCountsAsClosed) {
  if (WindowsCanBeMade()) GTEST_SKIP() << "a display driver is there";
  // The call has to return at once with the answer of a closed window, since there is nobody who
  // could end it.
  EXPECT_EQ(win32gui::RunInfoWindow(InfoWindowContent{}), kModalCancel);
}
