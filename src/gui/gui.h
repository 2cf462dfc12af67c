// The seams through which the tool shows what needs a person: dialogs and the event loop.
// Each toolkit lives in its own folder under toolkit/ behind them; the console stand-in
// serves where no window system is.
#pragma once

#include <cstdint>
#include <string>

class MainThreadInbox;
struct InfoWindowContent;

enum class Cursor { Default, Hourglass };

struct OpenDialogRequest {
  std::string title;             // "Open Object File"
  std::string initialDirectory;  // the current directory
  // Where a typed relative name not found in initialDirectory is looked for next (the
  // executable's folder where the working directory comes first); empty: nowhere.
  std::string nextDirectory;
  std::string filter = "Object Files (*.obj)|*.obj|All Files (*.*)|*.*";
  std::string defaultExtension = ".obj";
  bool hideReadOnly = true;
};

// Modal results of the toolkit.
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
inline constexpr int kModalRetry = 4;

// The dialogs and the pointer: what the tool asks of a person outside the progress window.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void SetTitle(const std::string& title) = 0;  // "Downloader"

  // MessageBeep with the given type (0 MB_OK, 0x30 MB_ICONEXCLAMATION).
  virtual void Beep(std::uint32_t type) = 0;
  // The error dialog: caption "Error", error icon, one OK button; returns when closed.
  virtual void ShowErrorDialog(const std::string& text) = 0;
  // A plain message box with the application title as caption and no icon.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // The open-file dialog; false when cancelled, else `chosen` is the full path.
  virtual bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) = 0;
  // The information window, modal: kModalOk for Download, anything else cancels.
  virtual int ShowInfoWindow(const InfoWindowContent& content) = 0;

  virtual void SetCursor(Cursor cursor) = 0;

  // Whether standard output is the terminal this toolkit draws its windows on. The
  // status lines are then ShowStatusLine's to show, instead of being written as they are.
  virtual bool TakesStatusLines() { return false; }
  // A status line (its prefix and text, without the framing bytes), shown in a place of
  // its own, where no window is broken into.
  virtual void ShowStatusLine(const std::string& line) { (void)line; }
  // A note for the person, laid out for where the toolkit shows things, to be written
  // as it is, after whatever is on the screen, when an ending signal stops the tool.
  virtual std::string EndingNote(const std::string& text) { return "\n" + text + "\n"; }
};

// The toolkit's message loop, as the main thread's waits drive it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Dispatches pending window messages and returns.
  virtual void ProcessMessages() = 0;
  // Blocks until a window message arrives or `wake` is signalled (see MainThreadInbox).
  // The console stand-in only waits for the wake.
  virtual void WaitForMessages(MainThreadInbox& wake) = 0;
};

// The two together, as the job and the parts it hands them to use them. The progress
// window has a seam of its own, owned by its model (progress/progress_view.h).
class Gui : public Dialogs, public EventLoop {};
