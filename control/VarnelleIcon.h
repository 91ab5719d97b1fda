#pragma once
#include "platform/PixelSurface.h"

// The control's face at design time (icon 2): 32 x 32 pixels, a sound wave
// on a round blue badge, transparent around it.
const IconImage& VarnelleIcon();
