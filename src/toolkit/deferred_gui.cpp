/*
 * Title and cursor are stored as well as forwarded, so that Real() can replay them on the toolkit
 * it makes at first need; until then, waiting goes straight to the inbox.
 */
#include "toolkit/deferred_gui.h"

#include "gui/main_thread_inbox.h"

void DeferredGui::SetTitle(const std::string& title) {
  title_ = title;
  titleSet_ = true;
  if (real_) real_->SetTitle(title);
}

void DeferredGui::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  if (real_) real_->SetCursor(cursor);
}

void DeferredGui::WaitForMessages(MainThreadInbox& wake) {
  if (real_) {
    real_->WaitForMessages(wake);
  } else {
    wake.Wait();
  }
}

Toolkit& DeferredGui::Real() {
  if (!real_) {
    real_ = factory_();
    if (titleSet_) real_->SetTitle(title_);
    if (cursor_ != Cursor::Default) real_->SetCursor(cursor_);
  }
  return *real_;
}
