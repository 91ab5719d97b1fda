#include "platform/FileAccess.h"

namespace platform {

bool SameExistingFile(const std::string& first, const std::string& second) {
    const auto a = IdentifyFile(first);
    return a && a == IdentifyFile(second);
}

} // namespace platform
