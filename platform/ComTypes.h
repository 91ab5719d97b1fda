#pragma once
// COM-style types of our own for the control's automation surface: result
// codes, length-prefixed UTF-16 strings, variants, and the two interfaces
// hosts and event sinks implement.
#include <cstdint>
#include <string>

#include "platform/ComBase.h"

using DISPID = int32_t;
using LCID = uint32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using VARIANT_BOOL = int16_t;
using VARTYPE = uint16_t;

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_UNKNOWN = -1;
// The named argument that marks a property put's value.
constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IDispatch;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    // Or-ed into a type: the value is a pointer to the caller's variable of
    // that type, as script hosts pass their variables.
    VT_BYREF = 0x4000,
};

// The layout script hosts and the system's automation library share: 8
// bytes of type and padding, then a union as large as its largest member,
// the record pair of two pointers (24 bytes on 64-bit, 16 on 32-bit), so
// the arguments of a DISPPARAMS sit where the caller put them.
struct VARIANT {
    VARTYPE vt;
    uint16_t reserved[3];
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        LONG lVal;
        ULONG ulVal;
        int64_t llVal;
        uint64_t ullVal;
        float fltVal;
        double dblVal; // also a date
        int64_t cyVal; // currency: units of 1/10000
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        void* byref;
        int16_t* piVal;
        LONG* plVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "the system's VARIANT size");

// BSTR: characters preceded by a 32-bit byte length and followed by a NUL.
// A null BSTR is the empty string. On Windows these are the system's own
// (oleaut32), so strings and variants cross to and from any host's; the
// caller frees what the other side allocated.
#ifdef _WIN32
#define DRELVOX_OLEAUT extern "C" __declspec(dllimport) __stdcall
#else
#define DRELVOX_OLEAUT
#endif
DRELVOX_OLEAUT BSTR SysAllocString(const OLECHAR* text);
DRELVOX_OLEAUT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
DRELVOX_OLEAUT void SysFreeString(BSTR text);
DRELVOX_OLEAUT UINT SysStringLen(BSTR text);
DRELVOX_OLEAUT void VariantInit(VARIANT* value);
DRELVOX_OLEAUT HRESULT VariantClear(VARIANT* value);
#undef DRELVOX_OLEAUT

// File names are narrow byte strings, UTF-8 by convention, on this platform.
// The conversion is lossless for every byte string: a byte that is not valid
// UTF-8 becomes U+DC80..U+DCFF in the BSTR and that byte again on the way
// back. A BSTR that names no file (another lone surrogate, a NUL) gives the
// empty string, which opens none.
std::string BstrToNarrow(BSTR text);
BSTR NarrowToBstr(const std::string& text); // empty gives a null BSTR

struct DISPPARAMS {
    VARIANT* rgvarg; // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO; // never filled by this component

class ITypeInfo;

class IDispatch : public IUnknown {
  public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

  protected:
    ~IDispatch() = default;
};
