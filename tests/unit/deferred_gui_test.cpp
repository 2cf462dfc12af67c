// The toolkit made at the first call that needs one: calls that need no window leave it
// unmade, and what was asked before it exists is handed on.
#include "toolkit/deferred_gui.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/main_thread_inbox.h"
#include "progress/progress_form.h"
#include "state/program.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// The factory in Deferred holds a reference to this record, so it must be declared before the
// DeferredGui and outlive it.
struct Made {
  int count = 0;
  // Not owned: the unique_ptr handed back by the factory holds the toolkit, so this is null until
  // the first creation.
  ScriptedGui* gui = nullptr;
};

DeferredGui Deferred(Made& made) {
  return DeferredGui([&made] {
    ++made.count;
    auto gui = std::make_unique<ScriptedGui>();
    made.gui = gui.get();
    return gui;
  });
}

// Building Program and the form on the deferred toolkit counts too: their constructors run before
// the checks and must leave the count at 0.
TEST(DeferredGui, CallsThatNeedNoWindowMakeNoToolkit) {
  Made made;
  DeferredGui gui = Deferred(made);
  ScriptedDriver driver;
  Program program(gui, gui, driver);
  TProgressForm form(gui, gui, program.PortList, program.ObjectImage, program.clock);
  gui.SetTitle("Downloader");
  gui.SetCursor(Cursor::Hourglass);
  gui.ProcessMessages();
  gui.CloseProgress(form);
  gui.RepaintProgress(form);
  gui.SetCursor(Cursor::Default);
  // The wait without a toolkit is the inbox's own.
  program.Inbox.Post([] {});
  gui.WaitForMessages(program.Inbox);
  // The result 1 shows that the wait left the posted call queued instead of running or dropping
  // it.
  EXPECT_EQ(program.Inbox.RunPending(), 1);
  EXPECT_EQ(made.count, 0);
  EXPECT_FALSE(gui.Made());
}

TEST(DeferredGui, TheFirstCallThatNeedsOneMakesItOnceWithTitleAndCursor) {
  // A null event marks a call whose result is not looked for in the log; the captureless lambdas
  // convert to plain function pointers.
  const struct {
    const char* name;
    void (*call)(Toolkit&);
    const char* event;
  } cases[] = {
      {"beep", [](Toolkit& g) { g.Beep(0x30); }, "beep:48"},
      {"error", [](Toolkit& g) { g.ShowErrorDialog("x"); }, "error:x"},
      {"message", [](Toolkit& g) { g.ShowMessageBox("y"); }, "message:y"},
      {"open dialog",
       [](Toolkit& g) {
         std::string chosen;
         OpenDialogRequest request;
         request.title = "Open Object File";
         g.ShowOpenDialog(request, chosen);
       },
       "open-dialog:Open Object File"},
      {"text width", [](Toolkit& g) { g.GridTextWidth("COM99:"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Made made;
    DeferredGui gui = Deferred(made);
    gui.SetTitle("Downloader");
    gui.SetCursor(Cursor::Hourglass);
    c.call(gui);
    // The second call would raise the count to 2 if the toolkit were made per call.
    c.call(gui);
    ASSERT_EQ(made.count, 1);
    ASSERT_GE(made.gui->events.size(), 2u);
    // The title and cursor set earlier must come first in the log, ahead of the event of the call
    // that caused the creation.
    EXPECT_EQ(made.gui->events[0], "title:Downloader");
    EXPECT_EQ(made.gui->events[1], "cursor:hourglass");
    if (c.event != nullptr) {
      EXPECT_EQ(made.gui->events.back(), c.event);
    }
    // Once made, every call goes to it.
    gui.SetCursor(Cursor::Default);
    EXPECT_EQ(made.gui->events.back(), "cursor:default");
  }
}

}  // namespace
