// The plug-in's composition of the instance and its editor.
#include "shell/EditorFactory.h"

#include "editor/GUIEditor.h"
#include "shell/SynthCore.h"

vst::AEffEditor* createEditor(SynthCore* owner) { return new GUIEditor(owner); }
