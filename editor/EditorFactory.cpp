#include "editor/EditorFactory.h"

#include "shell/SynthCore.h"

namespace {

// Placeholder until the rack editor is in: reports the window size only.
class SizeOnlyEditor : public vst::AEffEditor {
public:
    using vst::AEffEditor::AEffEditor;
    bool getRect(vst::ERect** rect) override {
        rect_ = {0, 0, 550, 855};
        *rect = &rect_;
        return true;
    }

private:
    vst::ERect rect_{};
};

}  // namespace

vst::AEffEditor* createEditor(SynthCore* owner) { return new SizeOnlyEditor(owner); }
