// host IN OUT.mp3: converts IN to MP3 through the control object, as any
// host does: create it, set its properties, connect an event sink, call a
// conversion method, pump this thread's messages until the job is over, and
// read the last result.
#include <control/CVarnelle.h>
#include <control/CWorkerLock.h>
#include <control/FunctionEventSink.h>
#include <control/OwnedBstr.h>
#include <platform/Messaging.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host IN OUT.mp3\n");
        return 2;
    }
    int status = 1;
    {
        CVarnelle control;
        control.SetInputFile(argv[1]); // C++ hosts name files in UTF-8
        control.SetOutputFile(argv[2]);
        control.put_VolumePercent(100);
        LONG duration = 0;
        control.get_Duration(&duration);
        std::printf("input: %d ms\n", static_cast<int>(duration));

        // Events arrive on this thread, while it pumps.
        bool ended = false;
        FunctionEventSink sink([&](DISPID event, LONG argument) {
            if (event == DISPID_OnConvertProgress)
                std::printf("progress %d%%\n", static_cast<int>(argument));
            if (event == DISPID_OnConvertEnd)
                ended = true;
        });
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
        status = ended && control.LastJobResult() == ResultCode::Success ? 0 : 1;
    }
    // Workers end on their own after their last event; let them.
    CWorkerLock::WaitForNone(5000);
    return status;
}
