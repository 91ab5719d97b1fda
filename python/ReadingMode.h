#pragma once
#include "control/CVarnelle.h"

// The one place the Python API chooses how leniently the control reads its
// inputs: strict=False is what the command does by default (every input
// variant the decoders know), strict=True only the plain forms. Every job
// and every look at an input goes through here.
inline void ApplyReadingMode(CVarnelle& control, bool strict) {
    control.SetExtendedReading(!strict);
}
