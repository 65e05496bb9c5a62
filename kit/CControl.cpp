/*
 * Keeps a control's value within its range, reports edits to the frame's editor and tells whether
 * a redraw is due by comparing the value with the one last marked clean.
 */
#include "kit/CControl.h"

#include "kit/AEffGUIEditor.h"
#include "kit/CFrame.h"

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), tag_(tag), listener_(listener) {
    background_ = background;
}

void CControl::beginEdit() {
    if (frame_ && frame_->getEditor()) frame_->getEditor()->beginEdit(tag_);
}

void CControl::endEdit() {
    if (frame_ && frame_->getEditor()) frame_->getEditor()->endEdit(tag_);
}

void CControl::bounceValue() {
    float v = value_.load();
    if (v > vmax_)
        v = vmax_;
    else if (v < vmin_)
        v = vmin_;
    value_.store(v);
}

bool CControl::checkDefaultValue(long buttons) {
    // An exact match, so Ctrl + Shift + left click returns false.
    if (buttons != (kit::kControl | kit::kLButton)) return false;
    beginEdit();
    const float before = value_.load();
    value_.store(defaultValue_);
    // A control already at its default and not marked dirty still brackets an edit, but the
    // listener hears nothing.
    if ((before != defaultValue_ || dirty_) && listener_) listener_->valueChanged(nullptr, this);
    endEdit();
    return true;
}

bool CControl::isDirty() const { return dirty_ || value_.load() != oldValue_; }

void CControl::setDirty(bool dirty) {
    dirty_ = dirty;
    // Only marking clean takes this snapshot, so a later setValue makes isDirty true by itself.
    if (!dirty) oldValue_ = value_.load();
}
