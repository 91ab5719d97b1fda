/*
 * Declares the abstract COM interfaces of a control server, with the IIDs and result codes they
 * trade in. Each interface is a class of pure virtual methods below IUnknown, and most declare a
 * protected non-virtual destructor, so deleting one through an interface pointer does not compile
 * and lifetime stays with reference counting. An InterfaceIds specialization lists the IIDs for a
 * type. In COM's usual order, a host creates the control through IClassFactory, activates it
 * through IQuickActivate or IOleObject, finds its events through type information and connection
 * points, and saves or restores it through the persistence interfaces.
 */
#pragma once
// The interfaces of an in-process control server, declared from what the
// control and its hosts use: class factory, connection points, type
// information, persistence with its stream and storage, and the OLE control
// interfaces a container asks for. Structures we never fill are only named.
#include "platform/ComObject.h"
#include "platform/ComTypes.h"
#include "platform/PixelSurface.h"

// Failure codes have the top bit set; they are written unsigned and cast so the bit pattern
// survives in HRESULT.
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
// Success codes, with the top bit clear: OLE_S_USEREG sends the caller to the registry for its
// answer, and OLEOBJ_S_CANNOTDOVERBNOW reports a known verb that cannot run yet.
constexpr HRESULT OLE_S_USEREG = 0x00040000;
constexpr HRESULT OLEOBJ_S_CANNOTDOVERBNOW = 0x00040181;
constexpr HRESULT OLEOBJ_E_NOVERBS = static_cast<HRESULT>(0x80040180u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

// DVASPECT_CONTENT is the aspect for the object's normal appearance; STGM_CREATE is a mode bit for
// IStorage's create calls.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
constexpr DWORD STGM_CREATE = 0x1000;

struct SIZEL {
    LONG cx;
    LONG cy;
};
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINTL {
    LONG x;
    LONG y;
};
// By the enumerator rule below, each pUnk an IEnumConnections hands out carries its own reference,
// which the receiver releases; dwCookie is what Advise returned for that sink.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
// cElems GUIDs start at pElems.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};
// What the host hands to IQuickActivate, and what the control answers.
struct QACONTAINER {
    ULONG cbSize;
    IUnknown* pClientSite;
    IUnknown* pAdviseSink;
    IUnknown* pPropertyNotifySink;
    // pUnkEventSink is the sink the control connects to its default event interface; the cookie of
    // that connection comes back in QACONTROL::dwEventCookie.
    IUnknown* pUnkEventSink;
};
// dwMiscStatus and dwViewStatus answer what GetMiscStatus and GetViewStatus would, so a
// quick-activating container need not ask for them.
struct QACONTROL {
    ULONG cbSize;
    DWORD dwMiscStatus;
    DWORD dwViewStatus;
    DWORD dwEventCookie;
    DWORD dwPropNotifyCookie;
};
// Incomplete types: code here can pass their pointers on but can neither read their members nor
// take their size.
struct FORMATETC;
struct STGMEDIUM;
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct MSG;
struct CONTROLINFO;
struct STATSTG;
using HDC = PixelSurface*;
using HWND = void*;

// ---- class factory ----------------------------------------------------------

inline constexpr IID IID_IClassFactory{0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// CreateInstance makes a new object and returns the interface iid names in *object; a non-null
// outer asks for aggregation, which an object without it refuses with CLASS_E_NOAGGREGATION.
// LockServer(TRUE) and LockServer(FALSE) come in pairs that keep the server loaded between them.
class IClassFactory : public IUnknown {
  public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};
template <> struct InterfaceIds<IClassFactory> {
    static constexpr const IID* ids[] = {&IID_IClassFactory};
};

// ---- type information ---------------------------------------------------------

enum TYPEKIND { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
// The getter and setter of one property share a DISPID and differ only in this kind.
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4 };
// Bit flags ORed into TYPEATTR::wTypeFlags; a dual interface carries both TYPEFLAG_FDUAL and
// TYPEFLAG_FDISPATCHABLE, 0x1040.
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
// Flags of one implemented type of a coclass: the default event interface reports 0x3, both bits.
constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

// cFuncs bounds the index GetFuncDesc accepts, and cImplTypes the index of GetRefTypeOfImplType
// and GetImplTypeFlags.
struct TYPEATTR {
    GUID guid;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};
struct FUNCDESC {
    DISPID memid;
    INVOKEKIND invkind;
    short cParams;
    const VARTYPE* paramTypes; // cParams of them, in declaration order
    VARTYPE resultType;        // VT_EMPTY: none
};
struct TLIBATTR {
    GUID guid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

class ITypeLib;
inline constexpr IID IID_ITypeInfo{0x00020401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Each TYPEATTR from GetTypeAttr goes back through ReleaseTypeAttr, and each FUNCDESC from
// GetFuncDesc through ReleaseFuncDesc, on the same ITypeInfo; the caller never frees them itself.
class ITypeInfo : public IUnknown {
  public:
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** description) = 0;
    // Fills at most max names for member, its own name first and then its parameters', and sets
    // *count to how many were given.
    virtual HRESULT GetNames(DISPID member, BSTR* names, UINT max, UINT* count) = 0;
    // For a coclass, the reference given here becomes the implemented interface's ITypeInfo
    // through GetRefTypeInfo; together with GetImplTypeFlags this finds the default source
    // interface.
    virtual HRESULT GetRefTypeOfImplType(UINT index, DWORD* reference) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
    // Maps count names to count DISPIDs: the member first, then its named parameters.
    virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) = 0;
    // Calls member on instance, an object implementing this interface; a bad argument's index goes
    // to *argumentError and an exception's details to *exception.
    virtual HRESULT Invoke(void* instance, DISPID member, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;
    virtual HRESULT GetDocumentation(DISPID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeInfo(DWORD reference, ITypeInfo** info) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;

  protected:
    ~ITypeInfo() = default;
};
template <> struct InterfaceIds<ITypeInfo> {
    static constexpr const IID* ids[] = {&IID_ITypeInfo};
};

inline constexpr IID IID_ITypeLib{0x00020402, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// GetTypeInfoOfGuid answers TYPE_E_ELEMENTNOTFOUND for a GUID the library does not describe;
// GetDocumentation with index -1 describes the library itself. Each TLIBATTR from GetLibAttr goes
// back through ReleaseTLibAttr.
class ITypeLib : public IUnknown {
  public:
    // GetTypeInfo accepts indexes from 0 to this count minus 1.
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

  protected:
    ~ITypeLib() = default;
};
template <> struct InterfaceIds<ITypeLib> { static constexpr const IID* ids[] = {&IID_ITypeLib}; };

// ---- connection points ---------------------------------------------------------

// The enumerators' common shape: Next hands out up to `count` items, each
// with a reference of its own.
template <class ItemType, class Self> class IEnum : public IUnknown {
  public:
    using Item = ItemType;
    // Fills at most count items and sets *fetched to the number given; fewer than asked means the
    // end was reached, and the result is then S_FALSE.
    virtual HRESULT Next(ULONG count, Item* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    // The copy starts where this enumerator stands, and the two move independently from then on.
    virtual HRESULT Clone(Self** copy) = 0;

  protected:
    ~IEnum() = default;
};

inline constexpr IID IID_IEnumConnections{
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IEnumConnections : public IEnum<CONNECTDATA, IEnumConnections> {};
template <> struct InterfaceIds<IEnumConnections> {
    static constexpr const IID* ids[] = {&IID_IEnumConnections};
};

class IConnectionPointContainer;
inline constexpr IID IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IConnectionPoint : public IUnknown {
  public:
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // Advise queries sink for this point's interface, failing with CONNECT_E_CANNOTCONNECT when it
    // lacks it or CONNECT_E_ADVISELIMIT when no more sinks fit; the cookie returned is what
    // Unadvise takes.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

  protected:
    ~IConnectionPoint() = default;
};
template <> struct InterfaceIds<IConnectionPoint> {
    static constexpr const IID* ids[] = {&IID_IConnectionPoint};
};

class IConnectionPoint;
inline constexpr IID IID_IEnumConnectionPoints{
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// Items are interface pointers, each handed out with a reference the receiver releases.
class IEnumConnectionPoints : public IEnum<IConnectionPoint*, IEnumConnectionPoints> {};
template <> struct InterfaceIds<IEnumConnectionPoints> {
    static constexpr const IID* ids[] = {&IID_IEnumConnectionPoints};
};

inline constexpr IID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IConnectionPointContainer : public IUnknown {
  public:
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IPropertyNotifySink{
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IPropertyNotifySink : public IUnknown {
  public:
    // OnRequestEdit comes before a property changes and may veto the change with S_FALSE;
    // OnChanged comes after, naming the member's DISPID.
    virtual HRESULT OnChanged(DISPID member) = 0;
    virtual HRESULT OnRequestEdit(DISPID member) = 0;

  protected:
    ~IPropertyNotifySink() = default;
};

// ---- class information ------------------------------------------------------------

inline constexpr IID IID_IProvideClassInfo{
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IProvideClassInfo : public IUnknown {
  public:
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

  protected:
    ~IProvideClassInfo() = default;
};
inline constexpr IID IID_IProvideClassInfo2{
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
class IProvideClassInfo2 : public IProvideClassInfo {
  public:
    // With GUIDKIND_DEFAULT_SOURCE_DISP_IID, returns the IID of the default event interface, the
    // one an event sink must implement.
    virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

  protected:
    ~IProvideClassInfo2() = default;
};

// ---- streams, storages, persistence --------------------------------------------------

enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

inline constexpr IID IID_ISequentialStream{
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream{0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Seek moves by a signed offset from origin, a STREAM_SEEK value, and reports the new absolute
// position in *position.
class IStream : public IUnknown {
  public:
    virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
    virtual HRESULT Seek(int64_t move, DWORD origin, QWORD* position) = 0;
    virtual HRESULT SetSize(QWORD size) = 0;
    // Copies size bytes from this stream's position to to's, reporting the counts read and
    // written.
    virtual HRESULT CopyTo(IStream* to, QWORD size, QWORD* read, QWORD* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(QWORD offset, QWORD size, DWORD type) = 0;
    virtual HRESULT UnlockRegion(QWORD offset, QWORD size, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* status, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** copy) = 0;

  protected:
    ~IStream() = default;
};
template <> struct InterfaceIds<IStream> {
    static constexpr const IID* ids[] = {&IID_IStream, &IID_ISequentialStream};
};

inline constexpr IID IID_IStorage{0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IStorage : public IUnknown {
  public:
    // With STGM_CREATE in mode an existing element of that name is replaced; without it the create
    // calls fail with STG_E_FILEALREADYEXISTS. OpenStream on a missing name fails with
    // STG_E_FILENOTFOUND.
    virtual HRESULT CreateStream(const OLECHAR* name, DWORD mode, IStream** stream) = 0;
    virtual HRESULT OpenStream(const OLECHAR* name, DWORD mode, IStream** stream) = 0;
    virtual HRESULT CreateStorage(const OLECHAR* name, DWORD mode, IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* name, DWORD mode, IStorage** storage) = 0;
    virtual HRESULT CopyTo(IStorage* to) = 0;
    virtual HRESULT MoveElementTo(const OLECHAR* name, IStorage* to, const OLECHAR* newName,
                                  DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT DestroyElement(const OLECHAR* name) = 0;
    virtual HRESULT RenameElement(const OLECHAR* name, const OLECHAR* newName) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT Stat(STATSTG* status, DWORD flags) = 0;

  protected:
    ~IStorage() = default;
};
template <> struct InterfaceIds<IStorage> { static constexpr const IID* ids[] = {&IID_IStorage}; };

inline constexpr IID IID_IPersist{0x0000010C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IPersist : public IUnknown {
  public:
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

  protected:
    ~IPersist() = default;
};
inline constexpr IID IID_IPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
// A host calls InitNew or Load once, before anything else; Save with clearDirty TRUE makes IsDirty
// answer S_FALSE until the next change. GetSizeMax bounds the bytes Save may write.
class IPersistStreamInit : public IPersist {
  public:
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(QWORD* size) = 0;
    virtual HRESULT InitNew() = 0;

  protected:
    ~IPersistStreamInit() = default;
};
inline constexpr IID IID_IPersistStorage{0x0000010A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The storage from InitNew or Load may be kept; after Save the object waits for SaveCompleted, and
// HandsOffStorage makes it let go of any storage until then.
class IPersistStorage : public IPersist {
  public:
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;

  protected:
    ~IPersistStorage() = default;
};

// ---- view, in-place activation, control, object, data --------------------------------

using ContinueCallback = BOOL (*)(uintptr_t);

inline constexpr IID IID_IViewObject{0x0000010D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IViewObject : public IUnknown {
  public:
    // Draws aspect into bounds on drawOn, a PixelSurface; a long drawing may call
    // proceed(proceedArgument) and stops early when that returns FALSE.
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                         HDC targetDevice, HDC drawOn, const RECTL* bounds,
                         const RECTL* metafileBounds, ContinueCallback proceed,
                         uintptr_t proceedArgument) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                                HDC targetDevice, LOGPALETTE** colors) = 0;
    // The cookie Freeze puts in *freeze is what Unfreeze takes to let the view change again.
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IUnknown* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IUnknown** sink) = 0;

  protected:
    ~IViewObject() = default;
};
inline constexpr IID IID_IViewObject2{0x00000127, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IViewObject2 : public IViewObject {
  public:
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;

  protected:
    ~IViewObject2() = default;
};
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_HIT = 3;
inline constexpr IID IID_IViewObjectEx{
    0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
class IViewObjectEx : public IViewObject2 {
  public:
    virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
    // Sets *hit to HITRESULT_HIT when location falls on the drawn object within bounds, else
    // HITRESULT_OUTSIDE.
    virtual HRESULT QueryHitPoint(DWORD aspect, const RECTL* bounds, POINTL location,
                                  LONG closeHint, DWORD* hit) = 0;
    virtual HRESULT QueryHitRect(DWORD aspect, const RECTL* bounds, const RECTL* location,
                                 LONG closeHint, DWORD* hit) = 0;
    virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device,
                                     HDC targetDevice, void* extentInfo, SIZEL* size) = 0;

  protected:
    ~IViewObjectEx() = default;
};

inline constexpr IID IID_IOleWindow{0x00000114, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IOleWindow : public IUnknown {
  public:
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

  protected:
    ~IOleWindow() = default;
};
inline constexpr IID IID_IOleInPlaceObject{0x00000113, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IOleInPlaceObject : public IOleWindow {
  public:
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    // position is where the container places the object and clip the part of it shown, both in the
    // container's coordinates.
    virtual HRESULT SetObjectRects(const RECTL* position, const RECTL* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;

  protected:
    ~IOleInPlaceObject() = default;
};
inline constexpr IID IID_IOleInPlaceObjectWindowless{
    0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
  public:
    // The container forwards window messages here, as a windowless object has no window of its
    // own; *result receives what a window procedure would have returned.
    virtual HRESULT OnWindowMessage(UINT message, uintptr_t wParam, intptr_t lParam,
                                    intptr_t* result) = 0;
    virtual HRESULT GetDropTarget(IUnknown** target) = 0;

  protected:
    ~IOleInPlaceObjectWindowless() = default;
};
inline constexpr IID IID_IOleInPlaceActiveObject{0x00000117, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IOleInPlaceActiveObject : public IOleWindow {
  public:
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECTL* border, IUnknown* frame, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;

  protected:
    ~IOleInPlaceActiveObject() = default;
};

inline constexpr IID IID_IOleControl{
    0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class IOleControl : public IUnknown {
  public:
    // OnAmbientPropertyChange names the container's changed ambient property by DISPID;
    // FreezeEvents(TRUE) asks the control to hold its events until the matching
    // FreezeEvents(FALSE).
    virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
    virtual HRESULT OnMnemonic(MSG* message) = 0;
    virtual HRESULT OnAmbientPropertyChange(DISPID member) = 0;
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;

  protected:
    ~IOleControl() = default;
};

inline constexpr IID IID_IOleObject{0x00000112, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IOleObject : public IUnknown {
  public:
    // SetClientSite gives the object its site before activation; a null site detaches it.
    virtual HRESULT SetClientSite(IUnknown* site) = 0;
    virtual HRESULT GetClientSite(IUnknown** site) = 0;
    virtual HRESULT SetHostNames(const OLECHAR* application, const OLECHAR* document) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IUnknown* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IUnknown** moniker) = 0;
    virtual HRESULT InitFromData(IUnknown* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IUnknown** data) = 0;
    // verb picks the action, negative numbers being COM's standard verbs; a known verb that cannot
    // run yet answers OLEOBJ_S_CANNOTDOVERBNOW.
    virtual HRESULT DoVerb(LONG verb, MSG* message, IUnknown* site, LONG index, HWND parent,
                           const RECTL* position) = 0;
    // EnumVerbs may answer OLE_S_USEREG, sending the caller to the registry for the verbs, as
    // GetUserType and GetMiscStatus may for their answers.
    virtual HRESULT EnumVerbs(IUnknown** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, OLECHAR** name) = 0;
    // Extents are in HIMETRIC, hundredths of a millimetre: an object 2 inches wide measures 5080
    // across.
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IUnknown** advise) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* colors) = 0;

  protected:
    ~IOleObject() = default;
};

inline constexpr IID IID_ISpecifyPropertyPages{
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
class ISpecifyPropertyPages : public IUnknown {
  public:
    // Fills pages with the class IDs of the control's property pages; cElems 0 means it has none.
    virtual HRESULT GetPages(CAUUID* pages) = 0;

  protected:
    ~ISpecifyPropertyPages() = default;
};

inline constexpr IID IID_IQuickActivate{
    0xCF51ED10, 0x62FE, 0x11CF, {0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36}};
class IQuickActivate : public IUnknown {
  public:
    // One call in place of setting the site, connecting sinks and asking status: the control reads
    // container and fills control.
    virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
    virtual HRESULT SetContentExtent(SIZEL* size) = 0;
    virtual HRESULT GetContentExtent(SIZEL* size) = 0;

  protected:
    ~IQuickActivate() = default;
};

inline constexpr IID IID_IDataObject{0x0000010E, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
class IDataObject : public IUnknown {
  public:
    // A format the object cannot render fails with DV_E_FORMATETC and an aspect it does not offer
    // with DV_E_DVASPECT; QueryGetData answers the same question without rendering.
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IUnknown** formats) = 0;
    // DAdvise returns a connection for DUnadvise; an object that never reports data changes
    // answers OLE_E_ADVISENOTSUPPORTED.
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IUnknown** advise) = 0;

  protected:
    ~IDataObject() = default;
};
