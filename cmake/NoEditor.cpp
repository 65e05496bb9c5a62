// For builds that leave the editor out (TESSARINE_EDITOR off, the fuzz
// builds): the instance gets no editor, so it does not announce one (no
// effFlagsHasEditor) and the host shows its own controls for the parameters.
#include "shell/EditorFactory.h"

// Called from the instance's constructor, on the host thread that loads the
// plug-in.
vst::AEffEditor* createEditor(EditorOwner&, vst::AudioEffect*) { return nullptr; }
