/*
 * Hands every message box to MessageBoxToStderr and returns its result.
 */
#include "platform/MessageBox.h"

namespace platform {

int SystemMessageBox(const std::string& caption, const std::string& text, uint32_t type) {
    return MessageBoxToStderr(caption, text, type);
}

} // namespace platform
