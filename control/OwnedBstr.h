#pragma once
#include <string>
#include <utility>

#include "platform/ComTypes.h"

// Owns one BSTR: freed when the owner goes, handed over by release() or
// moved. What a caller hands to a BSTR parameter, or receives from a BSTR*
// out parameter, without a manual alloc/free pair.
class OwnedBstr {
  public:
    OwnedBstr() = default;
    explicit OwnedBstr(const std::string& narrow) : text(NarrowToBstr(narrow)) {}
    OwnedBstr(OwnedBstr&& other) noexcept : text(std::exchange(other.text, nullptr)) {}
    OwnedBstr& operator=(OwnedBstr&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.text, nullptr));
        return *this;
    }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    ~OwnedBstr() { SysFreeString(text); }

    BSTR get() const { return text; }
    // For an out parameter: frees what was held, then lends the slot.
    BSTR* Receive() {
        Reset(nullptr);
        return &text;
    }
    BSTR release() { return std::exchange(text, nullptr); }
    std::string Narrow() const { return BstrToNarrow(text); }

  private:
    void Reset(BSTR next) {
        SysFreeString(text);
        text = next;
    }

    BSTR text = nullptr;
};
