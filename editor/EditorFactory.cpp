/*
 * Hands the shell a GUIEditor typed only as its base class.
 */
#include "editor/EditorFactory.h"

#include "editor/GUIEditor.h"
#include "shell/SynthCore.h"

vst::AEffEditor* createEditor(SynthCore* owner) { return new GUIEditor(owner); }
