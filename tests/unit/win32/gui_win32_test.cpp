// The Win32 toolkit layer: dialog pieces and the main thread's wait.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "gui/win32/win32_gui.h"
#include "run/main_thread_inbox.h"

TEST(Win32Dialogs, OpenDialogFilterAndExtension) {
  const std::string list = win32gui::FilterList("Object Files (*.obj)|*.obj|All Files (*.*)|*.*");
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
  const DWORD self = ::GetCurrentThreadId();
  std::thread poster([self] {
    ::Sleep(30);
    ::PostThreadMessageA(self, WM_USER + 7, 0, 0);
  });
  gui.WaitForMessages(inbox);
  poster.join();
  MSG message;
  EXPECT_TRUE(::PeekMessageA(&message, nullptr, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  gui.ProcessMessages();
  EXPECT_FALSE(::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(inbox.Empty());
}
