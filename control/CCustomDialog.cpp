#include "control/CCustomDialog.h"

#include "control/CVarnelle.h"
#include "job/JobMessages.h"

CCustomDialog::CCustomDialog(CVarnelle* owner)
    : owner(owner),
      window([this](uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
          return OnMessage(message, wParam, lParam);
      }) {}

platform::LRESULT CCustomDialog::OnMessage(uint32_t message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    switch (message) {
    case WM_JOB_EVENT:
        if (wParam == kJobEventProgress)
            owner->Fire_OnConvertProgress(static_cast<LONG>(lParam));
        else
            owner->Fire_OnPlayPosition(static_cast<LONG>(lParam));
        return 0;
    case WM_JOB_DONE:
        owner->OnJobFinished(static_cast<ResultCode>(wParam), lParam != kJobNeverRan);
        return 0;
    case WM_QUERY_PLAY_POSITION:
        return owner->GetPlayPosition();
    default:
        return 0;
    }
}
