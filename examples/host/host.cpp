// host IN OUT.mp3: converts IN to MP3 through the control object, as any
// host does: create it, set its properties, connect an event sink, call a
// conversion method, pump this thread's messages until the job is over, and
// read the last result.
#include <control/CVarnelle.h>
#include <control/CWorkerLock.h>
#include <control/OwnedBstr.h>
#include <platform/Messaging.h>

#include <cstdio>

namespace {

// Receives the control's events on this thread, while it pumps.
class ProgressSink : public IDispatch {
  public:
    bool ended = false;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown || iid == IID_IDispatch ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; } // lives on main's stack
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (event == DISPID_OnConvertProgress && params && params->cArgs == 1)
            std::printf("progress %d%%\n", static_cast<int>(params->rgvarg[0].lVal));
        if (event == DISPID_OnConvertEnd)
            ended = true;
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host IN OUT.mp3\n");
        return 2;
    }
    int status = 1;
    {
        CVarnelle control;
        control.put_InputFile(OwnedBstr(argv[1]).get());
        control.put_OutputFile(OwnedBstr(argv[2]).get());
        control.put_VolumePercent(100);
        LONG duration = 0;
        control.get_Duration(&duration);
        std::printf("input: %d ms\n", static_cast<int>(duration));

        ProgressSink sink;
        uint32_t cookie = 0;
        control.Advise(&sink, &cookie);
        if (control.ConvertToMp3(44100, 2, 128, 0)) {
            while (control.IsBusy())
                platform::WaitAndDispatch(100);
        }
        control.Unadvise(cookie);

        OwnedBstr result;
        control.get_LastErrorDesc(result.Receive());
        std::printf("result: %s\n", result.Narrow().c_str());
        status = sink.ended && CVarnelle::LastResult() == ResultCode::Success ? 0 : 1;
    }
    // Workers end on their own after their last event; let them.
    CWorkerLock::WaitForNone(5000);
    return status;
}
