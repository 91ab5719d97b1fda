/*
 * Turns job messages sent to the dialog's window into calls on the owning CVarnelle. Progress and
 * play-position events, job completion and run failures go to the owner, and notices appear in an
 * error message box. A play-position query is answered through the message result.
 */
#include "control/CCustomDialog.h"

#include "control/CVarnelle.h"
#include "engine/CEncoder.h"
#include "job/JobMessages.h"
#include "platform/MessageBox.h"

CCustomDialog::CCustomDialog(CVarnelle* owner)
    : owner(owner),
      window([this](uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
          return OnMessage(message, wParam, lParam);
      }) {}

platform::LRESULT CCustomDialog::OnMessage(uint32_t message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    switch (message) {
    case WM_JOB_EVENT:
        // Any event other than progress is taken as a play position; lParam carries the value in
        // both cases.
        if (wParam == kJobEventProgress)
            owner->Fire_OnConvertProgress(static_cast<LONG>(lParam));
        else
            owner->Fire_OnPlayPosition(static_cast<LONG>(lParam));
        return 0;
    case WM_JOB_DONE:
        // The second argument is true unless lParam marks a job that never ran.
        owner->OnJobFinished(static_cast<ResultCode>(wParam), lParam != kJobNeverRan);
        return 0;
    case WM_JOB_FAILURE:
        // lParam is dereferenced as a Status, so it must point to a live one while the message is
        // handled.
        owner->NoteRunFailure(*reinterpret_cast<const Status*>(lParam));
        return 0;
    case WM_JOB_NOTICE: {
        const auto* notice = reinterpret_cast<const RunNotice*>(lParam);
        platform::MessageBoxA({}, notice->text.c_str(), notice->caption.c_str(),
                              platform::MB_ICONERROR | platform::MB_OK);
        return 0;
    }
    case WM_QUERY_PLAY_POSITION:
        // The position is returned to the sender as the message result.
        return owner->GetPlayPosition();
    default:
        return 0;
    }
}
