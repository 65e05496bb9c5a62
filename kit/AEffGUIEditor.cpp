/*
 * Relays host calls to the frame and the frame's edit and resize requests to the effect. Keys and
 * idle passes are ignored while frame_ is null; open and close here only set or clear the window
 * handle.
 */
#include "kit/AEffGUIEditor.h"

#include "kit/CKnob.h"
#include "platform/Clock.h"

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) { lastTicks_ = ticks(); }

AEffGUIEditor::~AEffGUIEditor() {
    // Runs before the members are destroyed, so components_ still exists while the frame is torn
    // down.
    delete frame_;
    frame_ = nullptr;
}

std::uint32_t AEffGUIEditor::ticks() const { return tickSource_ ? tickSource_() : platform::tickCount(); }

bool AEffGUIEditor::getRect(vst::ERect** rect) {
    *rect = &rect_;
    return true;
}

bool AEffGUIEditor::open(void* window) {
    systemWindow_ = window;
    return false;
}

void AEffGUIEditor::close() { systemWindow_ = nullptr; }

bool AEffGUIEditor::onKeyDown(vst::Int32, vst::IntPtr virtualKey, float) {
    if (!frame_ || virtualKey != vst::VKEY_ESCAPE) return false;
    return frame_->onKeyDown(kit::kKeyEscape);
}

void AEffGUIEditor::idle() {
    if (inIdleStuff_ || !frame_) return;
    doIdleStuff();
}

void AEffGUIEditor::doIdleStuff() {
    if (!frame_ || inIdleStuff_) return;
    // Turns away a nested idle call made while the frame handles events; the editor must outlive
    // that call, as the flag is cleared afterwards.
    inIdleStuff_ = true;
    frame_->idle();
    inIdleStuff_ = false;
}

bool AEffGUIEditor::setKnobMode(vst::Int32 mode) {
    CKnob::setKnobMode((int)mode);
    return true;
}

int AEffGUIEditor::getKnobMode() { return CKnob::getKnobMode(); }

void AEffGUIEditor::beginEdit(long index) {
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect_)) fx->beginEdit((vst::Int32)index);
}

void AEffGUIEditor::endEdit(long index) {
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect_)) fx->endEdit((vst::Int32)index);
}

bool AEffGUIEditor::askHostToResize(int width, int height) {
    // Null when the effect is no AudioEffectX, which then counts as a refusal.
    auto* fx = dynamic_cast<vst::AudioEffectX*>(effect_);
    return fx && fx->sizeWindow((vst::Int32)width, (vst::Int32)height);
}
