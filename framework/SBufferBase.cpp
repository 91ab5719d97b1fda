/*
 * Rewinds the ring and empties every reader's backlog, keeping every reader registered.
 */
#include "framework/SBufferBase.h"

void SBufferBase::Reset() {
    state = ResetDone;
    writePos = 0;
    for (auto& entry : readers)
        entry.second = 0;
}
