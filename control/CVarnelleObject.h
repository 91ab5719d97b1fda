#pragma once
#include <atomic>
#include <memory>
#include <span>

#include "control/CConnectionPoint.h"
#include "control/CVarnelle.h"
#include "control/IVarnelle.h"
#include "control/ServerModule.h"
#include "platform/OleInterfaces.h"

// The control as a COM object: the identity hosts create through the class
// factory. It exposes the control (CVarnelle) through the dual interface
// IVarnelle and IDispatch, its events through connection points, its
// persisted extent, and the OLE control interfaces a container asks for.
// There is no window system, so it behaves as a windowless control that is
// never activated in place: those calls give the results of that state.
// It can be aggregated: then every interface but the inner IUnknown
// delegates to the outer object.
class CVarnelleObject final : public IVarnelle,
                              public IViewObjectEx,
                              public IOleInPlaceObjectWindowless,
                              public IOleInPlaceActiveObject,
                              public IOleControl,
                              public IOleObject,
                              public IPersistStreamInit,
                              public IConnectionPointContainer,
                              public ISpecifyPropertyPages,
                              public IQuickActivate,
                              public IPersistStorage,
                              public IDataObject,
                              public IProvideClassInfo2 {
  public:
    // 32 x 32 pixels at the standard 96 pixels per inch (there is no screen
    // to ask), in HIMETRIC: (32 * 2540 + 48) / 96.
    static constexpr int kFacePixels = 32;
    static constexpr int kLogPixels = 96;
    static constexpr LONG kNaturalExtent = (kFacePixels * 2540 + kLogPixels / 2) / kLogPixels;
    // Invisible at run time, inside-out, activate when visible, set client
    // site first, can't link inside, recompose on resize.
    static constexpr DWORD kMiscStatus = 132497;

    // Makes an object and answers `iid` on it. With an outer object, only
    // IUnknown may be asked for, and the inner unknown is what comes back.
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);

    // The interfaces QueryInterface answers (besides IUnknown), in the
    // order it looks for them.
    static std::span<const IID* const> Interfaces();

    // IUnknown (delegating)
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return outer->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // IVarnelle: the control's own members.
#define DRELVOX_PROPERTY(id, Name, type, vartype)                                                  \
    HRESULT get_##Name(type* value) override { return control->get_##Name(value); }                \
    HRESULT put_##Name(type value) override { return control->put_##Name(value); }
#define DRELVOX_READONLY(id, Name, type, vartype)                                                  \
    HRESULT get_##Name(type* value) override { return control->get_##Name(value); }
#define DRELVOX_METHOD(id, Name, result, vartype, ...)                                             \
    result Name(DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_DECLARATION, __VA_ARGS__)) override {     \
        return control->Name(DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_NAME, __VA_ARGS__));         \
    }
    DRELVOX_VARNELLE_MEMBERS(DRELVOX_PROPERTY, DRELVOX_READONLY, DRELVOX_METHOD)
#undef DRELVOX_PROPERTY
#undef DRELVOX_READONLY
#undef DRELVOX_METHOD

    // IViewObject, IViewObject2, IViewObjectEx
    HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                 HDC targetDevice, HDC drawOn, const RECTL* bounds, const RECTL* metafileBounds,
                 ContinueCallback proceed, uintptr_t proceedArgument) override;
    HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                        HDC targetDevice, LOGPALETTE** colors) override;
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT SetAdvise(DWORD aspects, DWORD flags, IUnknown* sink) override;
    HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IUnknown** sink) override;
    HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) override;
    HRESULT GetRect(DWORD, RECTL*) override { return E_NOTIMPL; }
    HRESULT GetViewStatus(DWORD* status) override;
    HRESULT QueryHitPoint(DWORD aspect, const RECTL* bounds, POINTL location, LONG closeHint,
                          DWORD* hit) override;
    HRESULT QueryHitRect(DWORD aspect, const RECTL* bounds, const RECTL* location, LONG closeHint,
                         DWORD* hit) override;
    HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, void*, SIZEL*) override {
        return E_NOTIMPL;
    }

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless,
    // IOleInPlaceActiveObject: never active, and no window.
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override { return S_OK; }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECTL*, const RECTL*) override { return S_OK; }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnWindowMessage(UINT, uintptr_t, intptr_t, intptr_t* result) override;
    HRESULT GetDropTarget(IUnknown** target) override;
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECTL*, IUnknown*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // IOleControl
    HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
    HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT FreezeEvents(BOOL) override { return S_OK; }

    // IOleObject
    HRESULT SetClientSite(IUnknown* site) override;
    HRESULT GetClientSite(IUnknown** site) override;
    HRESULT SetHostNames(const OLECHAR*, const OLECHAR*) override { return S_OK; }
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT SetMoniker(DWORD, IUnknown*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IUnknown*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, MSG* message, IUnknown* site, LONG index, HWND parent,
                   const RECTL* position) override;
    HRESULT EnumVerbs(IUnknown**) override { return OLEOBJ_E_NOVERBS; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override;
    HRESULT GetUserType(DWORD form, OLECHAR** name) override;
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT Advise(IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersist, IPersistStreamInit, IPersistStorage: the extent only.
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(QWORD* size) override;
    HRESULT InitNew() override;
    HRESULT InitNew(IStorage* storage) override;
    HRESULT Load(IStorage* storage) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // ISpecifyPropertyPages: none.
    HRESULT GetPages(CAUUID* pages) override;

    // IQuickActivate
    HRESULT QuickActivate(QACONTAINER* container, QACONTROL* answer) override;
    HRESULT SetContentExtent(SIZEL* size) override { return SetExtent(DVASPECT_CONTENT, size); }
    HRESULT GetContentExtent(SIZEL* size) override { return GetExtent(DVASPECT_CONTENT, size); }

    // IDataObject: no clipboard formats exist here to render the view in.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // IProvideClassInfo, IProvideClassInfo2
    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT GetGUID(DWORD kind, GUID* guid) override;

  private:
    // The object's own IUnknown: counts references and answers
    // QueryInterface; never delegates.
    class Inner final : public IUnknown {
      public:
        explicit Inner(CVarnelleObject& object) : object(object) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;

      private:
        CVarnelleObject& object;
    };

    explicit CVarnelleObject(IUnknown* outer);
    ~CVarnelleObject();

    Inner inner{*this};
    IUnknown* const outer; // the aggregating object, or &inner
    std::atomic<ULONG> references{1};
    ModuleReference module;
    std::unique_ptr<CVarnelle> control;
    SinkList<IPropertyNotifySink> propertySinks;
    CConnectionPoint<IDispatch> eventPoint;
    CConnectionPoint<IPropertyNotifySink> propertyPoint;
    SIZEL extent{kNaturalExtent, kNaturalExtent};
    bool dirty = false;
    ComPtr<IUnknown> clientSite;
    ComPtr<IUnknown> viewSink;
    DWORD viewAspects = 0;
    DWORD viewFlags = 0;
};
