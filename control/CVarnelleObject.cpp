/*
 * Implements the COM object around the control. Create builds it with one reference, asks the
 * inner unknown for the requested interface, then drops that first reference so the caller's
 * answer owns the object. Inner keeps the single reference count and searches kInterfaces for
 * QueryInterface; every other interface's IUnknown calls go through outer, which is the aggregator
 * or inner itself. IVarnelle and IDispatch calls reach the CVarnelle held in control, the view,
 * in-place and OLE object methods answer for a windowless control that is never active,
 * persistence covers only the extent, and two connection points serve the control's event sinks
 * and a local property-sink list.
 */
#include "control/CVarnelleObject.h"

#include <array>
#include <new>

#include "control/DispatchInvoke.h"
#include "control/ExtentStream.h"
#include "control/ServerSystem.h"
#include "control/TypeLibrary.h"

namespace {

constexpr HRESULT OLEOBJ_S_INVALIDVERB = 0x00040180;
// Standard OLE verb numbers. DoVerb treats the range from INPLACEACTIVATE (-5) up to PRIMARY (0)
// as show or activate requests.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

using O = CVarnelleObject;
// Pairs an IID with a cast to the matching base class. Under multiple inheritance each base sits
// at its own address, so the object pointer itself could not be returned for every IID.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(O*);
};

// The order in which QueryInterface looks.
constexpr InterfaceEntry kInterfaces[] = {
    {&IID_IVarnelle, [](O* o) -> void* { return static_cast<IVarnelle*>(o); }},
    {&IID_IDispatch,
     [](O* o) -> void* { return static_cast<IDispatch*>(static_cast<IVarnelle*>(o)); }},
    {&IID_IViewObjectEx, [](O* o) -> void* { return static_cast<IViewObjectEx*>(o); }},
    {&IID_IViewObject2, [](O* o) -> void* { return static_cast<IViewObject2*>(o); }},
    {&IID_IViewObject, [](O* o) -> void* { return static_cast<IViewObject*>(o); }},
    {&IID_IOleInPlaceObjectWindowless,
     [](O* o) -> void* { return static_cast<IOleInPlaceObjectWindowless*>(o); }},
    {&IID_IOleInPlaceObject,
     [](O* o) -> void* {
         // The two-step casts choose which base path supplies the interface, so a given IID always
         // yields the same subobject.
         return static_cast<IOleInPlaceObject*>(static_cast<IOleInPlaceObjectWindowless*>(o));
     }},
    {&IID_IOleWindow,
     [](O* o) -> void* {
         return static_cast<IOleWindow*>(static_cast<IOleInPlaceObjectWindowless*>(o));
     }},
    {&IID_IOleInPlaceActiveObject,
     [](O* o) -> void* { return static_cast<IOleInPlaceActiveObject*>(o); }},
    {&IID_IOleControl, [](O* o) -> void* { return static_cast<IOleControl*>(o); }},
    {&IID_IOleObject, [](O* o) -> void* { return static_cast<IOleObject*>(o); }},
    {&IID_IPersistStreamInit, [](O* o) -> void* { return static_cast<IPersistStreamInit*>(o); }},
    {&IID_IPersist,
     [](O* o) -> void* { return static_cast<IPersist*>(static_cast<IPersistStreamInit*>(o)); }},
    {&IID_IConnectionPointContainer,
     [](O* o) -> void* { return static_cast<IConnectionPointContainer*>(o); }},
    {&IID_ISpecifyPropertyPages,
     [](O* o) -> void* { return static_cast<ISpecifyPropertyPages*>(o); }},
    {&IID_IQuickActivate, [](O* o) -> void* { return static_cast<IQuickActivate*>(o); }},
    {&IID_IPersistStorage, [](O* o) -> void* { return static_cast<IPersistStorage*>(o); }},
    {&IID_IDataObject, [](O* o) -> void* { return static_cast<IDataObject*>(o); }},
    {&IID_IProvideClassInfo,
     [](O* o) -> void* {
         // IProvideClassInfo is taken from the IProvideClassInfo2 base, so both IIDs resolve
         // through that one subobject.
         return static_cast<IProvideClassInfo*>(static_cast<IProvideClassInfo2*>(o));
     }},
    {&IID_IProvideClassInfo2, [](O* o) -> void* { return static_cast<IProvideClassInfo2*>(o); }},
};

// Built at compile time from kInterfaces, so the list that Interfaces() reports cannot drift from
// the order QueryInterface searches.
constexpr auto kInterfaceIds = [] {
    std::array<const IID*, std::size(kInterfaces)> ids{};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = kInterfaces[i].iid;
    return ids;
}();

// Half-open test: the left and top edges are inside, the right and bottom edges are not. For r =
// {0,0,10,10}, point (9,9) is inside and (10,5) is not.
bool Inside(const RECTL& r, LONG x, LONG y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

HRESULT CVarnelleObject::Create(IUnknown* outer, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // An aggregating object must hold the inner unknown, or it could never
    // reach its own interfaces again.
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    // Any std::exception thrown while constructing, including bad_alloc from new or make_unique,
    // is reported as E_OUTOFMEMORY.
    CVarnelleObject* made = nullptr;
    try {
        made = new CVarnelleObject(outer);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    // Asked through inner, not outer, so an aggregator gets the inner IUnknown; on success the
    // count is 2 here. If QueryInterface fails, the Release below takes the count from 1 to 0 and
    // deletes the object.
    const HRESULT result = made->inner.QueryInterface(iid, object);
    made->inner.Release(); // the creation's reference; the answer holds its own
    return result;
}

// The span views a static array, so it stays valid for the life of the program.
std::span<const IID* const> CVarnelleObject::Interfaces() { return kInterfaceIds; }

// When not aggregated, outer is &inner, so the delegating IUnknown methods land back on inner.
// eventPoint uses control->Sinks() and propertyPoint uses propertySinks; this works because both
// are declared earlier in the class and so are built first.
CVarnelleObject::CVarnelleObject(IUnknown* outerUnknown)
    : outer(outerUnknown ? outerUnknown : &inner), control(std::make_unique<CVarnelle>()),
      eventPoint(*this, DIID__IVarnelleEvents, control->Sinks(), true),
      propertyPoint(*this, IID_IPropertyNotifySink, propertySinks, false) {}

// Members are destroyed in reverse declaration order: viewSink and clientSite first, then the
// connection points, then propertySinks and control, with module after control.
CVarnelleObject::~CVarnelleObject() = default;

// IUnknown is answered with inner itself and counted on inner, never through outer. This keeps an
// aggregated object's identity separate from its outer object.
HRESULT CVarnelleObject::Inner::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    // Linear search in kInterfaces order, where the first matching entry wins.
    for (const InterfaceEntry& entry : kInterfaces) {
        if (*entry.iid == iid) {
            *out = entry.cast(&object);
            object.AddRef(); // through the outer object when aggregated
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// Relaxed order is enough for increments, since only the decrement that reaches zero has to see
// earlier writes. The new count is returned, so 1 becomes 2.
ULONG CVarnelleObject::Inner::AddRef() {
    return object.references.fetch_add(1, std::memory_order_relaxed) + 1;
}

// acq_rel makes the thread that drops the last reference see every other thread's writes before it
// deletes the object.
ULONG CVarnelleObject::Inner::Release() {
    const ULONG left = object.references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Sinks released during destruction may call back in; the count
        // must not reach zero twice.
        object.references = 1;
        delete &object;
    }
    // The local copy is returned because object may already be deleted, in which case the result
    // is 0.
    return left;
}

// ---- IDispatch ---------------------------------------------------------------

HRESULT CVarnelleObject::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CVarnelleObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // Only index 0 exists, matching the count of 1 given by GetTypeInfoCount.
    if (index != 0)
        return DISP_E_BADINDEX;
    return ServerTypeInfo(IID_IVarnelle, info);
}

HRESULT CVarnelleObject::GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID, DISPID* ids) {
    // IDispatch reserves this argument for IID_NULL; any other value gives
    // DISP_E_UNKNOWNINTERFACE.
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return FindIdsOfNames(*FindTypeDescription(IID_IVarnelle), names, count, ids);
}

HRESULT CVarnelleObject::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO*, UINT* argumentError) {
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    // Dispatch goes straight to the CVarnelle instance, not through this object's IVarnelle
    // forwarders. Locale and exception info are ignored.
    return InvokeVarnelleMember(*control, member, flags, params, result, argumentError);
}

// ---- view ----------------------------------------------------------------------

HRESULT CVarnelleObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawOn,
                              const RECTL* bounds, const RECTL*, ContinueCallback, uintptr_t) {
    // Only the content aspect is drawn. The second HDC is the one drawn on; the target-device HDC
    // and the callbacks are unused.
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    // Only the top-left corner of bounds is used below, so the face is drawn at its fixed size
    // whatever the rectangle's width and height.
    if (!drawOn || !bounds)
        return E_INVALIDARG;
    // The face only: no background, no text.
    return DrawServerFace(drawOn, bounds->left, bounds->top) ? S_OK : E_FAIL;
}

HRESULT CVarnelleObject::GetColorSet(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC,
                                     LOGPALETTE** colors) {
    if (colors)
        *colors = nullptr;
    // S_FALSE means no palette is offered. colors is cleared even when the aspect is rejected.
    return aspect == DVASPECT_CONTENT ? S_FALSE : DV_E_DVASPECT;
}

// The new sink is AddRef'd before put() releases the old one, so setting the same sink again
// cannot drop its last reference in between. A null sink clears the advise, and aspects and flags
// are stored unchecked for GetAdvise.
HRESULT CVarnelleObject::SetAdvise(DWORD aspects, DWORD flags, IUnknown* sink) {
    if (sink)
        sink->AddRef();
    *viewSink.put() = sink; // drops the one held before
    viewAspects = aspects;
    viewFlags = flags;
    return S_OK;
}

// Each out pointer is optional, and a returned sink carries a reference the caller must release.
HRESULT CVarnelleObject::GetAdvise(DWORD* aspects, DWORD* flags, IUnknown** sink) {
    if (aspects)
        *aspects = viewAspects;
    if (flags)
        *flags = viewFlags;
    if (sink) {
        *sink = viewSink.get();
        if (*sink)
            (*sink)->AddRef();
    }
    return S_OK;
}

// Index and device are ignored, so this answers exactly as the IOleObject overload does.
HRESULT CVarnelleObject::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}

HRESULT CVarnelleObject::GetViewStatus(DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = 0; // transparent around the round face, never opaque
    return S_OK;
}

// A hit whenever the point passes Inside's half-open test. closeHint is ignored and the round face
// is not tested, so corners outside the circle still hit.
HRESULT CVarnelleObject::QueryHitPoint(DWORD aspect, const RECTL* bounds, POINTL location, LONG,
                                       DWORD* hit) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!bounds || !hit)
        return E_POINTER;
    *hit = Inside(*bounds, location.x, location.y) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT CVarnelleObject::QueryHitRect(DWORD aspect, const RECTL* bounds, const RECTL* location,
                                      LONG, DWORD* hit) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!bounds || !location || !hit)
        return E_POINTER;
    // Strict comparisons mean rectangles that only share an edge do not overlap: location
    // {10,0,20,10} against bounds {0,0,10,10} has 10 < 10 false, giving HITRESULT_OUTSIDE.
    const bool overlaps = location->left < bounds->right && bounds->left < location->right &&
                          location->top < bounds->bottom && bounds->top < location->bottom;
    *hit = overlaps ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

// ---- in place ----------------------------------------------------------------

HRESULT CVarnelleObject::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = nullptr;
    return E_FAIL; // windowless, and never active
}

HRESULT CVarnelleObject::OnWindowMessage(UINT, uintptr_t, intptr_t, intptr_t* result) {
    if (result)
        *result = 0;
    return S_FALSE; // not handled
}

HRESULT CVarnelleObject::GetDropTarget(IUnknown** target) {
    if (target)
        *target = nullptr;
    return E_NOTIMPL;
}

// ---- object ------------------------------------------------------------------

HRESULT CVarnelleObject::SetClientSite(IUnknown* site) {
    // Same AddRef-before-replace order as SetAdvise. A null site clears the one held.
    if (site)
        site->AddRef();
    *clientSite.put() = site; // drops the one held before
    return S_OK;
}

HRESULT CVarnelleObject::GetClientSite(IUnknown** site) {
    if (!site)
        return E_POINTER;
    *site = clientSite.get();
    if (*site)
        (*site)->AddRef();
    return S_OK;
}

// Worked cases: -3 and -6 give S_OK, and -7 gives E_NOTIMPL. 0, -1, -2, -4 and -5 give
// OLEOBJ_S_CANNOTDOVERBNOW, and any positive verb or one below -7 gives OLEOBJ_S_INVALIDVERB.
HRESULT CVarnelleObject::DoVerb(LONG verb, MSG*, IUnknown*, LONG, HWND, const RECTL*) {
    if (verb == OLEIVERB_HIDE || verb == OLEIVERB_DISCARDUNDOSTATE)
        return S_OK; // never shown, nothing to undo
    if (verb == OLEIVERB_PROPERTIES)
        return E_NOTIMPL; // no property pages
    // Showing or activating needs a window system, which there is none of.
    if (verb <= OLEIVERB_PRIMARY && verb >= OLEIVERB_INPLACEACTIVATE)
        return OLEOBJ_S_CANNOTDOVERBNOW;
    return OLEOBJ_S_INVALIDVERB;
}

HRESULT CVarnelleObject::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT CVarnelleObject::GetUserType(DWORD, OLECHAR** name) {
    if (name)
        *name = nullptr;
    // OLE_S_USEREG tells the caller to read the user type name from the registry itself.
    return OLE_S_USEREG;
}

HRESULT CVarnelleObject::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    // The face is fixed in size.
    return size->cx == kNaturalExtent && size->cy == kNaturalExtent ? S_OK : E_FAIL;
}

// Returns the stored extent, which only Load and InitNew write.
HRESULT CVarnelleObject::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    *size = extent;
    return S_OK;
}

// The same flags are given for every aspect.
HRESULT CVarnelleObject::GetMiscStatus(DWORD, DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}

// ---- persistence ----------------------------------------------------------------

HRESULT CVarnelleObject::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_Varnelle;
    return S_OK;
}

HRESULT CVarnelleObject::Load(IStream* stream) {
    const HRESULT result = LoadExtent(stream, &extent);
    // dirty is cleared only on success; on failure it keeps its previous value.
    if (Succeeded(result))
        dirty = false;
    return result;
}

HRESULT CVarnelleObject::Save(IStream* stream, BOOL clearDirty) {
    const HRESULT result = SaveExtent(stream, extent);
    // clearDirty lets a host save a copy without marking the object clean.
    if (Succeeded(result) && clearDirty)
        dirty = false;
    return result;
}

HRESULT CVarnelleObject::GetSizeMax(QWORD* size) {
    if (!size)
        return E_POINTER;
    *size = kExtentStreamSize;
    return S_OK;
}

HRESULT CVarnelleObject::InitNew() {
    // Resets to the natural size, so an object that is initialised again starts with the default
    // extent.
    extent = {kNaturalExtent, kNaturalExtent};
    dirty = false;
    return S_OK;
}

// The storage is only checked for null; it is not kept.
HRESULT CVarnelleObject::InitNew(IStorage* storage) { return storage ? InitNew() : E_POINTER; }

// Reads the same extent format from a named stream inside the storage. An open failure is returned
// unchanged.
HRESULT CVarnelleObject::Load(IStorage* storage) {
    if (!storage)
        return E_POINTER;
    ComPtr<IStream> contents;
    const HRESULT opened = storage->OpenStream(kContentsStreamName, 0, contents.put());
    return Failed(opened) ? opened : Load(contents.get());
}

HRESULT CVarnelleObject::Save(IStorage* storage, BOOL) {
    if (!storage)
        return E_POINTER;
    ComPtr<IStream> contents;
    // STGM_CREATE replaces any existing contents stream. The stream save always passes clearDirty,
    // and sameAsLoad is ignored.
    const HRESULT made = storage->CreateStream(kContentsStreamName, STGM_CREATE, contents.put());
    return Failed(made) ? made : Save(contents.get(), 1);
}

// ---- connection points ------------------------------------------------------------

HRESULT CVarnelleObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points)
        return E_POINTER;
    // Both points are members of this object, so the list is fixed at two entries, events first.
    std::vector<IConnectionPoint*> all{&eventPoint, &propertyPoint};
    return HandNew(CEnumSnapshot<IEnumConnectionPoints>::Make(std::move(all)), points);
}

HRESULT CVarnelleObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    // Only these two IIDs are known. Any other IID gives CONNECT_E_NOCONNECTION with point left
    // null.
    if (iid == DIID__IVarnelleEvents)
        *point = &eventPoint;
    else if (iid == IID_IPropertyNotifySink)
        *point = &propertyPoint;
    else
        return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
}

HRESULT CVarnelleObject::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    *pages = {0, nullptr};
    return S_OK;
}

// Does in one call what a host would otherwise do with SetClientSite, SetAdvise and two Advise
// calls. Cookies are preset to 0, so a host that passed no sink gets 0 back for it.
HRESULT CVarnelleObject::QuickActivate(QACONTAINER* container, QACONTROL* answer) {
    if (!container || !answer)
        return E_POINTER;
    // A null pClientSite clears any earlier site.
    SetClientSite(container->pClientSite);
    answer->dwMiscStatus = kMiscStatus;
    answer->dwViewStatus = 0;
    answer->dwEventCookie = 0;
    answer->dwPropNotifyCookie = 0;
    if (container->pAdviseSink)
        SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    if (container->pUnkEventSink)
        eventPoint.Advise(container->pUnkEventSink, &answer->dwEventCookie);
    if (container->pPropertyNotifySink)
        propertyPoint.Advise(container->pPropertyNotifySink, &answer->dwPropNotifyCookie);
    return S_OK;
}

// ---- class information --------------------------------------------------------------

HRESULT CVarnelleObject::GetClassInfo(ITypeInfo** info) {
    // Looked up by the coclass id, unlike GetTypeInfo, which uses the interface id.
    return ServerTypeInfo(CLSID_Varnelle, info);
}

HRESULT CVarnelleObject::GetGUID(DWORD kind, GUID* guid) {
    if (!guid)
        return E_POINTER;
    // Only the default source dispinterface kind is answered, with the event interface that
    // eventPoint serves.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *guid = DIID__IVarnelleEvents;
    return S_OK;
}
