// The one seam through which the tool shows what needs a person. Each toolkit lives in
// its own folder behind it; the console stand-in serves where no window system is.
#pragma once

#include <cstdint>
#include <string>

class TProgressForm;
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

class Gui {
 public:
  virtual ~Gui() = default;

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

  // The progress window. Show without blocking, show modally (returns the modal
  // result once the choice has ended), hide, repaint at once. The form runs its own
  // FormClose: after a modal show returns, and before it asks for the hide.
  virtual void ShowProgress(TProgressForm& form) = 0;
  virtual int ShowProgressModal(TProgressForm& form) = 0;
  virtual void CloseProgress(TProgressForm& form) = 0;
  virtual void RepaintProgress(TProgressForm& form) = 0;

  virtual void SetCursor(Cursor cursor) = 0;

  // Dispatches pending window messages and returns.
  virtual void ProcessMessages() = 0;
  // Blocks until a window message arrives or `wake` is signalled (see MainThreadInbox).
  // The console stand-in only waits for the wake.
  virtual void WaitForMessages(class MainThreadInbox& wake) = 0;

  // Text width in pixels of `text` in the progress grid's font.
  virtual int GridTextWidth(const std::string& text) = 0;
};
