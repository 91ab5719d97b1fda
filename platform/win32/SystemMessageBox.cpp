#include "platform/MessageBox.h"

#include <windows.h>

namespace platform {

int SystemMessageBox(const std::string& caption, const std::string& text, uint32_t type) {
    // Task-modal: the box has no owner window, and the host's windows must
    // wait for it like for one of their own.
    return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), type | MB_TASKMODAL);
}

} // namespace platform
