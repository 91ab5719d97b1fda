#pragma once
// The COM-style basics every interface layer of ours shares: result codes,
// GUIDs, IUnknown and an owning interface pointer. The types are our own;
// the names follow the vocabulary the callers are written in.
#include <cstdint>
#include <utility>

using HRESULT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using WORD = uint16_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using WCHAR = char16_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool Succeeded(HRESULT result) { return result >= 0; }
constexpr bool Failed(HRESULT result) { return result < 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using CLSID = GUID;
using REFCLSID = const CLSID&;

inline constexpr IID IID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

// Holds one reference to an interface and releases it once.
template <class T> class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller holds (a new object's first one).
    explicit ComPtr(T* adopted) : pointer(adopted) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer = std::exchange(other.pointer, nullptr);
        }
        return *this;
    }

    T* get() const { return pointer; }
    T* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    void reset() {
        if (pointer)
            std::exchange(pointer, nullptr)->Release();
    }
    // For out-parameters: releases what was held, then receives a reference.
    T** put() {
        reset();
        return &pointer;
    }
    // QueryInterface into another holder.
    template <class U> HRESULT As(REFIID iid, ComPtr<U>& into) const {
        if (!pointer)
            return E_POINTER;
        return pointer->QueryInterface(iid, reinterpret_cast<void**>(into.put()));
    }

  private:
    T* pointer = nullptr;
};
