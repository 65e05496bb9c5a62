// The plug-in's composition of the instance and its editor.
#include "shell/EditorFactory.h"

#include "editor/GUIEditor.h"

vst::AEffEditor* createEditor(EditorOwner& owner, vst::AudioEffect* effect) { return new GUIEditor(owner, effect); }
