// The instance creates its editor through this one function, so the shell
// does not depend on the editor's classes.
#pragma once

#include "vst/AudioEffect.h"

class SynthCore;

// Called from the instance's constructor; the instance owns the result.
vst::AEffEditor* createEditor(SynthCore* owner);
