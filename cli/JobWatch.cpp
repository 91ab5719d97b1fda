/*
 * Wraps one job of a control. The sink records an end event and then forwards every event to the
 * caller's callback. Running polls IsBusy to catch a job that ends without an end event. The
 * result is read at the start, at an end event, or when polling finds the control idle with no end
 * seen.
 */
#include "cli/JobWatch.h"

JobWatch::JobWatch(CVarnelle& control, std::function<void(DISPID event, LONG argument)> event)
    : control(control), event(std::move(event)), sink([this](DISPID id, LONG argument) {
          // The end is recorded before the caller's callback runs, so the callback already sees
          // the result.
          if (id == DISPID_OnConvertEnd || id == DISPID_OnPlayEnd) {
              outcome.ended = true;
              TakeResult();
          }
          if (this->event)
              this->event(id, argument);
      }) {
    this->control.Advise(&sink, &cookie);
}

JobWatch::~JobWatch() { control.Unadvise(cookie); }

bool JobWatch::Start(const std::function<VARIANT_BOOL()>& start) {
    outcome.started = start() != 0;
    TakeResult();
    // A job that never started counts as finished, so Running returns false at once.
    finished = !outcome.started;
    return outcome.started;
}

bool JobWatch::Running() {
    if (finished)
        return false;
    // Only the first signal stops the job; later ones do nothing here.
    if (const int signal = StopSignalReceived(); signal && !outcome.stopped) {
        control.PlayStop();
        outcome.stopped = true;
        outcome.stopSignal = signal;
    }
    if (control.IsBusy())
        return true;
    finished = true;
    // A stopped job raises no end event.
    if (!outcome.ended)
        TakeResult();
    return false;
}

void JobWatch::TakeResult() {
    outcome.result = control.LastJobStatus().code;
    outcome.resultText = CVarnelle::ResultText(outcome.result);
    outcome.detail = control.LastJobStatus().detail;
    outcome.systemError = control.LastJobStatus().systemError;
}
