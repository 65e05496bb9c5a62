// The fuzz builds leave the editor out: instances are built without one.
#include "editor/EditorFactory.h"

// Instance constructor (the thread that builds the instance).
vst::AEffEditor* createEditor(SynthCore*) { return nullptr; }
