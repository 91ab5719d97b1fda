/*
 * Exercises the control object through its COM interfaces: the order of the interfaces it answers
 * and its single identity, aggregation through the class factory, the extent saved to and loaded
 * from a stream and a storage, drawing onto a PixelSurface, its connection points and quick
 * activation, its behaviour with no window system, and a conversion driven by name through
 * IDispatch. Objects come from CVarnelleObject::Create or the class factory and are reached with
 * QueryInterface through Ask, with ComPtr releasing them at scope end.
 */
#include "control/CVarnelleObject.h"

#include <gtest/gtest.h>

#include "control/CMemoryStorage.h"
#include "control/CMemoryStream.h"
#include "control/CVarnelleClassFactory.h"
#include "control/VarnelleIcon.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"
#include "support/DispatchCalls.h"
#include "support/RecordingSink.h"
#include "support/TagProbe.h"

namespace {

// The HRESULT is dropped; a refused interface shows as an empty ComPtr, which the tests check for
// truth.
template <class I> ComPtr<I> Ask(IUnknown* object, REFIID iid) {
    ComPtr<I> answer;
    object->QueryInterface(iid, reinterpret_cast<void**>(answer.put()));
    return answer;
}

// A null outer unknown asks for a plain, non-aggregated object; a failed create is recorded but
// the empty pointer is still returned.
ComPtr<IUnknown> NewObject() {
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CVarnelleObject::Create(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.put())),
        S_OK);
    return object;
}

// The stream writes into the shared vector, which Contents() later reads back.
ComPtr<CMemoryStream> StreamOf(std::vector<uint8_t> bytes) {
    ComPtr<CMemoryStream> stream;
    *stream.put() = CMemoryStream::Make(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
    return stream;
}

TEST(CVarnelleObject, AnswersItsInterfacesInOrderWithOneIdentity) {
    const IID* expected[] = {
        &IID_IVarnelle,
        &IID_IDispatch,
        &IID_IViewObjectEx,
        &IID_IViewObject2,
        &IID_IViewObject,
        &IID_IOleInPlaceObjectWindowless,
        &IID_IOleInPlaceObject,
        &IID_IOleWindow,
        &IID_IOleInPlaceActiveObject,
        &IID_IOleControl,
        &IID_IOleObject,
        &IID_IPersistStreamInit,
        &IID_IPersist,
        &IID_IConnectionPointContainer,
        &IID_ISpecifyPropertyPages,
        &IID_IQuickActivate,
        &IID_IPersistStorage,
        &IID_IDataObject,
        &IID_IProvideClassInfo,
        &IID_IProvideClassInfo2,
    };
    // Interfaces() must list exactly the expected interfaces, in this order, index by index.
    const auto order = CVarnelleObject::Interfaces();
    ASSERT_EQ(order.size(), std::size(expected));
    auto object = NewObject();
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(*order[i], *expected[i]) << i;
        auto answer = Ask<IUnknown>(object.get(), *expected[i]);
        ASSERT_TRUE(answer) << i;
        // Asking any answered interface for IUnknown must give back the same pointer as the object
        // itself.
        EXPECT_EQ(Ask<IUnknown>(answer.get(), IID_IUnknown).get(), object.get()) << i;
    }
    // Interfaces the object must refuse.
    for (const IID* other : {&IID_IClassFactory, &IID_IStream, &IID_IConnectionPoint})
        EXPECT_FALSE(Ask<IUnknown>(object.get(), *other));
}

// An aggregating object: it keeps the inner unknown and hands out the
// inner object's interfaces as its own.
class Outer : public IUnknown {
  public:
    // Starts at 1 for the stack object's own hold; Release only counts down and never deletes.
    ULONG references = 1;
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        // Everything but IUnknown goes to the inner object, so inner must be set before such a
        // query.
        return inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

TEST(CVarnelleObject, AggregatedThroughTheFactoryEveryInterfaceSpeaksForTheOuterObject) {
    ComPtr<IClassFactory> factory;
    *factory.put() = CVarnelleClassFactory::Make();
    const LONG locks = ModuleLockCount();
    Outer outer;
    // A non-null value, so the test can see the refused call clear the out pointer.
    void* refused = reinterpret_cast<void*>(1);
    // An aggregated object may only be created for IUnknown; asking for IDispatch with an outer
    // object must fail.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // The inner object's interface counts its references on the outer object: 1 became 2.
    EXPECT_EQ(outer.references, 2u) << "the reference went to the outer object";
    IUnknown* identity = nullptr;
    dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, &outer);
    identity->Release();
    dispatch->Release();
    EXPECT_EQ(outer.references, 1u);
    // Each live object holds one module lock; releasing the inner unknown below returns the count
    // to where it started.
    EXPECT_EQ(ModuleLockCount(), locks + 1) << "the inner object is alive";
    outer.inner->Release();
    EXPECT_EQ(ModuleLockCount(), locks);
}

TEST(CVarnelleObject, TheExtentRoundTripsThroughStreamAndStorage) {
    auto object = NewObject();
    auto stream = Ask<IPersistStreamInit>(object.get(), IID_IPersistStreamInit);
    auto saved = StreamOf({});
    ASSERT_EQ(stream->Save(saved.get(), 1), S_OK);
    // Version 0x0300, then 847 (32 px at 96 dpi in HIMETRIC) twice.
    const std::vector<uint8_t> natural{0x00, 0x03, 0, 0, 0x4F, 0x03, 0, 0, 0x4F, 0x03, 0, 0};
    EXPECT_EQ(saved->Contents(), natural);

    auto oleObject = Ask<IOleObject>(object.get(), IID_IOleObject);
    // The extent is little-endian: 0x03E8 is 1000 and 0x07D0 is 2000, which GetExtent reports
    // below.
    auto read = StreamOf({0x00, 0x03, 0, 0, 0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0});
    ASSERT_EQ(stream->Load(read.get()), S_OK);
    SIZEL size{};
    oleObject->GetExtent(DVASPECT_CONTENT, &size);
    EXPECT_EQ(size.cx, 1000);
    EXPECT_EQ(size.cy, 2000);

    // A newer version, and a stream that ends early, change nothing.
    for (auto bytes : {std::vector<uint8_t>{0x01, 0x03, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                       std::vector<uint8_t>{0x00, 0x03, 0, 0, 1, 0, 0, 0}}) {
        // The first stream reads as version 0x0301; the second stops after the width, without the
        // height.
        auto refused = StreamOf(bytes);
        EXPECT_EQ(stream->Load(refused.get()), E_FAIL);
        oleObject->GetExtent(DVASPECT_CONTENT, &size);
        EXPECT_EQ(size.cx, 1000);
    }

    // The storage holds the same twelve bytes as "Contents".
    auto storage = Ask<IPersistStorage>(object.get(), IID_IPersistStorage);
    ComPtr<IStorage> container;
    *container.put() = CMemoryStorage::Make();
    // An empty storage has no "Contents" stream, so loading it fails.
    EXPECT_EQ(storage->Load(container.get()), STG_E_FILENOTFOUND);
    ASSERT_EQ(storage->Save(container.get(), 0), S_OK);
    ComPtr<IStream> contents;
    ASSERT_EQ(container->OpenStream(u"Contents", 0, contents.put()), S_OK);
    uint8_t bytes[16];
    ULONG got = 0;
    // Asking for 16 bytes shows, through got, that exactly 12 were stored.
    contents->Read(bytes, sizeof bytes, &got);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + got),
              (std::vector<uint8_t>{0x00, 0x03, 0, 0, 0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0}));
    // A new object loads the extent from the storage written by the first.
    auto fresh = NewObject();
    ASSERT_EQ(Ask<IPersistStorage>(fresh.get(), IID_IPersistStorage)->Load(container.get()), S_OK);
    Ask<IOleObject>(fresh.get(), IID_IOleObject)->GetExtent(DVASPECT_CONTENT, &size);
    EXPECT_EQ(size.cy, 2000);
}

TEST(CVarnelleObject, TheExtentIsFixedAtItsNaturalSize) {
    auto object = NewObject();
    auto oleObject = Ask<IOleObject>(object.get(), IID_IOleObject);
    auto quick = Ask<IQuickActivate>(object.get(), IID_IQuickActivate);
    constexpr DWORD kThumbnail = 2;
    struct Case {
        DWORD aspect;
        SIZEL size;
        HRESULT result;
    };
    // Only 847 × 847 is accepted for content; any other size fails, and the thumbnail aspect is
    // refused whatever the size.
    for (const Case& c :
         {Case{DVASPECT_CONTENT, {847, 847}, S_OK}, Case{DVASPECT_CONTENT, {848, 847}, E_FAIL},
          Case{DVASPECT_CONTENT, {847, 1}, E_FAIL}, Case{DVASPECT_CONTENT, {32, 32}, E_FAIL},
          Case{kThumbnail, {847, 847}, DV_E_DVASPECT}}) {
        SIZEL size = c.size;
        EXPECT_EQ(oleObject->SetExtent(c.aspect, &size), c.result) << c.size.cx << "x" << c.size.cy;
        if (c.aspect == DVASPECT_CONTENT) {
            EXPECT_EQ(quick->SetContentExtent(&size), c.result);
        }
    }
    SIZEL size{};
    EXPECT_EQ(oleObject->GetExtent(kThumbnail, &size), DV_E_DVASPECT);
    // The refused calls left the natural extent in place.
    ASSERT_EQ(oleObject->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    EXPECT_EQ(size.cx, 847);
    EXPECT_EQ(size.cy, 847);
}

TEST(CVarnelleObject, DrawsItsIconAtTheTopLeftOfTheBoundsAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "the view draws onto the system's device contexts there "
                    "(tests/windows/EventHost.cc draws it under Wine)";
#endif
    auto object = NewObject();
    auto view = Ask<IViewObject>(object.get(), IID_IViewObject);
    PixelSurface surface(48, 48);
    const RECTL bounds{5, 7, 45, 47};
    // An aspect other than content is refused before anything is drawn.
    EXPECT_EQ(view->Draw(2, -1, nullptr, nullptr, nullptr, &surface, &bounds, nullptr, nullptr, 0),
              DV_E_DVASPECT);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &surface, &bounds,
                         nullptr, nullptr, 0),
              S_OK);
    const IconImage& icon = VarnelleIcon();
    int painted = 0;
    for (int y = 0; y < surface.Height(); ++y) {
        for (int x = 0; x < surface.Width(); ++x) {
            // The icon is placed at the bounds' top-left, (5, 7), at its own 32 × 32 size, not
            // stretched over the 40 × 40 bounds.
            const int ix = x - bounds.left, iy = y - bounds.top;
            const bool onIcon = ix >= 0 && iy >= 0 && ix < icon.width && iy < icon.height;
            // Pixels outside the icon count as transparent.
            const Pixel source = onIcon ? icon.pixels[iy * icon.width + ix] : 0;
            // Opaque icon pixels replace the page; elsewhere it stays white.
            const Pixel want = source >> 24 == 0xFF ? source : 0xFFFFFFFFu;
            // Partly transparent icon pixels are not checked.
            if (source >> 24 == 0 || source >> 24 == 0xFF) {
                EXPECT_EQ(surface.At(x, y), want) << x << "," << y;
            }
            // Every pixel that is not white on the surface is counted, inside or outside the icon.
            painted += surface.At(x, y) != 0xFFFFFFFFu;
        }
    }
    EXPECT_GT(painted, 500) << "the badge covers most of its 32 x 32 square";
}

TEST(CVarnelleObject, ConnectionPointsForEventsAndPropertyChanges) {
    auto object = NewObject();
    auto container = Ask<IConnectionPointContainer>(object.get(), IID_IConnectionPointContainer);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    // Asking for three points when only two exist makes Next return S_FALSE with count set to 2.
    IConnectionPoint* found[3] = {};
    ULONG count = 0;
    EXPECT_EQ(points->Next(3, found, &count), S_FALSE);
    ASSERT_EQ(count, 2u);
    IID iids[2];
    for (ULONG i = 0; i < count; ++i) {
        found[i]->GetConnectionInterface(&iids[i]);
        found[i]->Release();
    }
    // The events point comes first, then the property change point.
    EXPECT_EQ(iids[0], DIID__IVarnelleEvents);
    EXPECT_EQ(iids[1], IID_IPropertyNotifySink);

    ComPtr<IConnectionPoint> none, events, changes;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, none.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVarnelleEvents, events.put()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, changes.put()), S_OK);

    fixtures::RecordingSink sink;
    DWORD cookie = 0;
    // The recording sink is a dispatch sink, so the property change point refuses it.
    EXPECT_EQ(changes->Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT)
        << "an IDispatch is no IPropertyNotifySink";
    ASSERT_EQ(events->Advise(&sink, &cookie), S_OK);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(events->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data{};
    // The enumerator hands back an added reference to the sink, released below; the enumerator is
    // dropped so the count can be checked as 1.
    ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwCookie, cookie);
    EXPECT_EQ(data.pUnk, static_cast<IUnknown*>(&sink));
    data.pUnk->Release();
    connections.reset();
    EXPECT_EQ(events->Unadvise(cookie), S_OK);
    EXPECT_EQ(events->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sink.references, 1u);

    // A container's quick activation connects its event sink in one call.
    QACONTAINER offered{sizeof(QACONTAINER), nullptr, nullptr, nullptr, &sink};
    // Zeroed, so the fields the object fills in can be seen.
    QACONTROL answer{sizeof(QACONTROL), 0, 0, 0, 0};
    ASSERT_EQ(
        Ask<IQuickActivate>(object.get(), IID_IQuickActivate)->QuickActivate(&offered, &answer),
        S_OK);
    EXPECT_EQ(answer.dwMiscStatus, CVarnelleObject::kMiscStatus);
    EXPECT_NE(answer.dwEventCookie, 0u);
    // No property notify sink was offered, so that cookie stays 0.
    EXPECT_EQ(answer.dwPropNotifyCookie, 0u);
    // The event cookie names a real connection, which Unadvise removes.
    EXPECT_EQ(events->Unadvise(answer.dwEventCookie), S_OK);

    auto classInfo = Ask<IProvideClassInfo2>(object.get(), IID_IProvideClassInfo2);
    GUID source{};
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IVarnelleEvents);
}

TEST(CVarnelleObject, WithoutAWindowSystemItIsNeverActivated) {
    auto object = NewObject();
    // A non-null value, so the test can see GetWindow clear it.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(Ask<IOleWindow>(object.get(), IID_IOleWindow)->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    auto oleObject = Ask<IOleObject>(object.get(), IID_IOleObject);
    // These are the OLE in-place activate and hide verbs.
    constexpr LONG kInPlaceActivate = -5, kHide = -3;
    EXPECT_EQ(oleObject->DoVerb(kInPlaceActivate, nullptr, nullptr, 0, nullptr, nullptr),
              OLEOBJ_S_CANNOTDOVERBNOW);
    EXPECT_EQ(oleObject->DoVerb(kHide, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    DWORD status = 0;
    oleObject->GetMiscStatus(DVASPECT_CONTENT, &status);
    EXPECT_EQ(status, 0x20591u);
    // cElems starts at 7 so a 0 afterwards shows GetPages wrote it.
    CAUUID pages{7, nullptr};
    EXPECT_EQ(Ask<ISpecifyPropertyPages>(object.get(), IID_ISpecifyPropertyPages)->GetPages(&pages),
              S_OK);
    EXPECT_EQ(pages.cElems, 0u);
}

// A host of the automation interface gets the files it always had: no tags,
// byte for byte the command's output with --no-tags, whatever the input
// carries.
TEST(CVarnelleObject, AConversionThroughIDispatchWritesNoTags) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg");
    fixtures::TempDir dir;
    const std::string in = dir.Path("in.wav");
    ASSERT_TRUE(fixtures::WriteTaggedInput(in, ""));
    const std::string out = dir.Path("host.wav");
    const std::string bare = dir.Path("bare.wav");
    {
        const ComPtr<IUnknown> object = NewObject();
        const ComPtr<IDispatch> dispatch = Ask<IDispatch>(object.get(), IID_IDispatch);
        const OwnedBstr input(in), output(out);
        fixtures::DispatchOutcome put, started;
        fixtures::CallByName(dispatch.get(), "InputFile", DISPATCH_PROPERTYPUT,
                             {fixtures::Text(input)}, put);
        fixtures::CallByName(dispatch.get(), "OutputFile", DISPATCH_PROPERTYPUT,
                             {fixtures::Text(output)}, put);
        // The arguments are the sample rate, the channel count and the bits per sample.
        fixtures::CallByName(dispatch.get(), "ConvertToWav", DISPATCH_METHOD,
                             {fixtures::Long(44100), fixtures::Short(2), fixtures::Short(16)},
                             started);
        ASSERT_EQ(started.result, S_OK);
        // ConvertToWav only starts the work; the test pumps until no workers remain before the
        // object is released at the end of the block.
        ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    }
    // The tool's own output with --no-tags is the reference the control's file must equal.
    ASSERT_EQ(
        fixtures::Run(fixtures::CliPath() + " convert -q --no-tags '" + in + "' '" + bare + "'"),
        0);
    EXPECT_EQ(fixtures::ReadBytes(out), fixtures::ReadBytes(bare));
}

} // namespace
