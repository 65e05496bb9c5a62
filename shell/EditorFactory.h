// The instance creates its editor through this one function, so the shell
// does not depend on the editor's classes: the plug-in build defines it with
// its editor (plugin/EditorFactory.cpp), a build without one with none
// (cmake/NoEditor.cpp).
#pragma once

#include "vst/AudioEffect.h"

class EditorOwner;

// Called from the instance's constructor: the editor of effect, which it
// reaches through owner (the same instance); effect owns the result.
vst::AEffEditor* createEditor(EditorOwner& owner, vst::AudioEffect* effect);
