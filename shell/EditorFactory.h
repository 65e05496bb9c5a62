// The instance creates its editor through this one function, so the shell
// does not depend on the editor's classes: the plug-in build defines it with
// its editor (plugin/EditorFactory.cpp), a build without one with none
// (cmake/NoEditor.cpp).
#pragma once

#include "vst/AudioEffect.h"

class SynthCore;

// Called from the instance's constructor; the instance owns the result.
vst::AEffEditor* createEditor(SynthCore* owner);
