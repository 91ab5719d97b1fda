#pragma once
#include "platform/CMessageWindow.h"
#include "platform/PlatformTypes.h"

class CVarnelle;

// The control object's hidden message window: it receives its jobs' window
// messages on the object's thread and turns them into events and into the
// end-of-job handling. One per object, created and destroyed with it.
class CCustomDialog {
  public:
    explicit CCustomDialog(CVarnelle* owner);
    CCustomDialog(const CCustomDialog&) = delete;
    CCustomDialog& operator=(const CCustomDialog&) = delete;

    platform::WindowHandle Handle() const { return window.Handle(); }

    // The message map; anything it does not know yields 0.
    platform::LRESULT OnMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

  private:
    CVarnelle* const owner;
    platform::CMessageWindow window; // last: its handler uses the fields above
};
