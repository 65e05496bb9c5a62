#include "editor/Gestures.h"

#include "core/ParamLayout.h"
#include "modular/Jacks.h"

namespace {

// Value change per pixel of vertical drag: 100 pixels turn a knob or slider
// through its range, about 67 a multi-position switch, 50 a three-position
// switch. Shift makes every drag ten times finer.
constexpr float kDragStepContinuous = 0.01f;
constexpr float kDragStepSwitch = 0.015f;
constexpr float kDragStepSwitch3 = 0.02f;
constexpr float kFineDrag = 0.1f;
// Value change per wheel notch, and with Shift held.
constexpr float kWheelStep = 0.1f;
constexpr float kWheelStepFine = 0.01f;

constexpr int kGhostSteps = 6;         // animation steps of the connect/unplug ghost
constexpr int kSlideIn = 50;           // panel offset when a module is created
constexpr int kSlideOut = -50;         // and when it is deleted
constexpr int kMenuButtonOffset = 55;  // x within the title where the arrow starts
constexpr int kMenuTop = 35;           // y of the first menu item
constexpr int kMenuItemHeight = 15;
constexpr int kTypeMenuItems = 7;  // VCO .. SEQ
constexpr int kTitleSnap = 22;     // a dragged title joins the column nearest its left edge

constexpr int kKeyVelocity = 100;
constexpr int kClickDistance = 3;  // a menu released this close to its press point was clicked open
constexpr int kWhiteKeyNotes[7] = {0, 2, 4, 5, 7, 9, 11};

bool isDragKind(int kind) {
    return kind == kAreaSlider || kind == kAreaKnob || kind == kAreaSmallKnob || kind == kAreaLargeKnob ||
           kind == kAreaSwitch || kind == kAreaSwitch3;
}

// Kinds that the wheel turns.
bool isWheelKind(int kind) {
    return kind == kAreaSlider || kind == kAreaKnob || kind == kAreaSmallKnob || kind == kAreaLargeKnob;
}

float dragStep(int kind) {
    if (kind == kAreaSwitch) return kDragStepSwitch;
    if (kind == kAreaSwitch3) return kDragStepSwitch3;
    return kDragStepContinuous;
}

float limitUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
int limit(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Every input jack of the rack: Jk1..Jk6 of the ten slots, then the mixer's.
constexpr int kRackJacks = kNumSlots * 6 + 3;
int rackJack(int i) {
    if (i < kNumSlots * 6) return slotParam(i / 6 + 1, kPosJk + i % 6);
    return kOMJk1 + (i - kNumSlots * 6);
}

}  // namespace

RackGestures::RackGestures(RackHost& host, ScreenArea* areas) : host_(host), areas_(areas) {}

void RackGestures::setParameter(int index, float v) {
    touch(index);
    host_.setParameterAutomated(index, v);
}

void RackGestures::touch(int index) {
    if (index < 0 || index >= kNumParams || touched_[index]) return;
    touched_[index] = true;
    touchedOrder_[touchedCount_++] = index;
    host_.beginEdit(index);
}

void RackGestures::endTouches() {
    for (int i = 0; i < touchedCount_; ++i) {
        const int index = touchedOrder_[i];
        touched_[index] = false;
        host_.endEdit(index);
    }
    touchedCount_ = 0;
}

void RackGestures::refreshLayout() {
    for (int s = 1; s <= kNumSlots; ++s)
        applyModuleLayout(areas_, s, slotTypeFromValue(host_.parameterValue(slotParam(s, kPosType))));
}

void RackGestures::press(int x, int y, int buttons, int modifiers) {
    if (!mouseEnabled_ || mode_ != Mode::Idle) return;
    const int held = buttons | modifiers;
    if (popup_.isOpen()) {
        // A menu clicked open: a press on one of its items chooses it at the
        // release; any other press only closes it.
        const int item = popup_.itemAt(x, y);
        if (item < 0) {
            popup_.close();
            host_.redraw();
            mode_ = Mode::Hold;
            return;
        }
        popup_.setHighlight(item);
        popupMoved_ = true;
        lastX_ = x;
        lastY_ = y;
        mode_ = Mode::Popup;
        host_.redraw();
        return;
    }
    refreshLayout();
    const int hit = hitTest(areas_, x, y);
    if (hit >= 0 && isValueKind(areas_[hit].kind)) state_.activeArea = hit;
    if ((held & kRButton) && !(held & kLButton)) {
        popup_.clear();
        const int tag = host_.contextMenu(hit, x, y, popup_);
        if (tag != 0 && popup_.itemCount() > 0) {
            popup_.openAt(x, y, 0, 0, kEditorWidth, kEditorHeight, tag);
            popupX_ = lastX_ = x;
            popupY_ = lastY_ = y;
            popupMoved_ = false;
            mode_ = Mode::Popup;
            host_.redraw();
            return;
        }
        popup_.clear();
    }
    // A right or middle press only shows the readout; a press on no area
    // leaves everything as it was.
    if (!(held & kLButton) || hit < 0) return;

    ScreenArea& a = areas_[hit];
    area_ = hit;
    lastX_ = x;
    lastY_ = y;

    if (held & kControl) {
        // Ctrl+click restores the default; the gesture then only waits for release.
        if (isParameterArea(a)) {
            setParameter(a.id, a.defaultValue);
            host_.redraw();
        }
        mode_ = Mode::Hold;
        return;
    }

    if (isDragKind(a.kind)) {
        // The control is held from the press on, moved or not.
        touch(a.id);
        dragValue_ = host_.parameterValue(a.id);
        dragStep_ = dragStep(a.kind);
        mode_ = Mode::ValueDrag;
        return;
    }

    switch (a.kind) {
    case kAreaToggle:
        setParameter(a.id, host_.parameterValue(a.id) >= 0.5f ? 0.0f : 1.0f);
        host_.redraw();
        mode_ = Mode::Hold;
        break;
    case kAreaInput:
    case kAreaOutput:
        state_.dragStartX = a.x + kJackCentre;
        state_.dragStartY = a.y + kJackCentre;
        state_.dragEndX = x;
        state_.dragEndY = y;
        state_.word = kGestureCable;
        state_.endMark = 0;
        state_.dragSwingVelocity = 0.0f;
        state_.dragSwingPosition = (float)x;
        dropArea_ = -1;
        mode_ = a.kind == kAreaInput ? Mode::InputCable : Mode::OutputCable;
        host_.redraw();
        break;
    case kAreaTitle: {
        titleSlot_ = a.slot;
        state_.word = a.slot;
        state_.currentType = slotTypeFromValue(host_.parameterValue(a.id));
        state_.menuHighlight = 0;
        titleOffset_ = (x - kRackLeft) % kSlotColumnWidth;
        if (titleOffset_ >= kMenuButtonOffset) {
            mode_ = Mode::Menu;
        } else {
            mode_ = Mode::ModuleDrag;
            dragColumn_ = a.slot - 1;
            state_.dragSlot = a.slot;
        }
        titlePass(x, y);
        break;
    }
    case kAreaKeyboard:
        lastNote_ = 0;
        mode_ = Mode::Keyboard;
        keyboardPass(x, y);
        break;
    default:
        // A lamp: nothing to do until the button is released.
        mode_ = Mode::Hold;
        break;
    }
}

void RackGestures::move(int x, int y, int modifiers) {
    if (mode_ == Mode::Idle || (x == lastX_ && y == lastY_)) return;
    const int previousY = lastY_;
    lastX_ = x;
    lastY_ = y;
    switch (mode_) {
    case Mode::ValueDrag: {
        const float step = (modifiers & kShift) ? dragStep_ * kFineDrag : dragStep_;
        dragValue_ = limitUnit(dragValue_ + (float)(previousY - y) * step);
        setParameter(areas_[area_].id, dragValue_);
        host_.redraw();
        break;
    }
    case Mode::InputCable:
    case Mode::OutputCable:
        cableMove(x, y);
        break;
    case Mode::Menu:
    case Mode::ModuleDrag:
        titlePass(x, y);
        break;
    case Mode::Keyboard:
        keyboardPass(x, y);
        break;
    case Mode::Popup: {
        const int dx = x - popupX_, dy = y - popupY_;
        if (dx > kClickDistance || dx < -kClickDistance || dy > kClickDistance || dy < -kClickDistance)
            popupMoved_ = true;
        const int item = popup_.itemAt(x, y);
        if (item != popup_.highlight()) {
            popup_.setHighlight(item);
            host_.redraw();
        }
        break;
    }
    default:
        break;
    }
}

void RackGestures::release(int x, int y, int modifiers) {
    if (mode_ == Mode::Idle) return;
    // The release point counts as a last pointer position, except for the
    // keyboard, where a note started at release would only click.
    if (mode_ != Mode::Keyboard && mode_ != Mode::Hold) move(x, y, modifiers);
    switch (mode_) {
    case Mode::InputCable:
        inputCableRelease();
        break;
    case Mode::OutputCable:
        outputCableRelease();
        break;
    case Mode::Menu:
    case Mode::ModuleDrag:
        titleRelease();
        break;
    case Mode::Keyboard:
        if (lastNote_ > 0) host_.noteOff(lastNote_);
        lastNote_ = 0;
        host_.redraw();
        break;
    case Mode::Popup:
        popupRelease(x, y);
        return;
    default:
        break;
    }
    endGesture();
}

void RackGestures::popupRelease(int x, int y) {
    const int item = popup_.itemAt(x, y);
    if (item < 0 && !popupMoved_) {
        // Clicked open: the menu waits for a press on an item.
        popup_.setHighlight(-1);
        endGesture();
        host_.redraw();
        return;
    }
    const int tag = popup_.tag();
    popup_.close();
    endGesture();
    host_.redraw();
    if (item >= 0) host_.menuChosen(tag, item);
}

void RackGestures::cancel() {
    switch (mode_) {
    case Mode::Keyboard:
        if (lastNote_ > 0) host_.noteOff(lastNote_);
        lastNote_ = 0;
        break;
    case Mode::InputCable:
    case Mode::OutputCable:
    case Mode::Menu:
    case Mode::ModuleDrag:
        // A cable or menu not released over a target changes nothing; a
        // moved module stays where it was moved to.
        state_.word = 0;
        state_.endMark = 0;
        state_.menuHighlight = 0;
        state_.dragSlot = 0;
        break;
    default:
        break;
    }
    popup_.close();
    if (mode_ != Mode::Idle) endGesture();
}

void RackGestures::endGesture() {
    endTouches();
    mode_ = Mode::Idle;
    area_ = -1;
    state_.activeArea = -1;
}

bool RackGestures::wheel(int x, int y, float distance, int modifiers) {
    if (!mouseEnabled_) return false;
    refreshLayout();
    const int hit = hitTest(areas_, x, y);
    if (hit < 0 || !isWheelKind(areas_[hit].kind)) return true;
    const int p = areas_[hit].id;
    const float step = (modifiers & kShift) ? kWheelStepFine : kWheelStep;
    setParameter(p, limitUnit(host_.parameterValue(p) + distance * step));
    // A turn of the wheel is a gesture of its own, unless one runs (then its
    // edits end with it).
    if (mode_ == Mode::Idle) endTouches();
    host_.redraw();
    return true;
}

void RackGestures::cableMove(int x, int y) {
    refreshLayout();
    state_.dragEndX = x;
    state_.dragEndY = y;
    dropArea_ = hitTest(areas_, x, y);
    const int kind = dropArea_ >= 0 ? areas_[dropArea_].kind : 0;
    const int valid = mode_ == Mode::InputCable ? kAreaOutput : kAreaInput;
    const int invalid = mode_ == Mode::InputCable ? kAreaInput : kAreaOutput;
    state_.endMark = kind == valid ? 1 : (kind == invalid ? 2 : 0);
    host_.redraw();
}

void RackGestures::inputCableRelease() {
    ScreenArea& in = areas_[area_];
    const int p = in.id;
    if (state_.endMark == 1 && dropArea_ >= 0) {
        const ScreenArea& out = areas_[dropArea_];
        // The cable keeps swinging from where it was dragged.
        in.swingPosition = state_.dragSwingPosition;
        in.swingVelocity = state_.dragSwingVelocity;
        setParameter(p, jackValue(out.id - kOutputIdBase));
        state_.ghostCountdown = kGhostSteps;
    } else {
        // Dropped anywhere else, or a plain click: unplug, with a ghost of the
        // old cable if its output is on the screen.
        const float v = host_.parameterValue(p);
        if (v != 0.0f && in.width >= 1) {
            const int o = findOutputArea(areas_, jackCode(v));
            if (o >= 0) {
                state_.dragEndX = areas_[o].x + kJackCentre;
                state_.dragEndY = areas_[o].y + kJackCentre;
                state_.dragSwingPosition = in.swingPosition;
                state_.dragSwingVelocity = in.swingVelocity;
                state_.ghostCountdown = kGhostSteps;
            }
        }
        setParameter(p, 0.0f);
    }
    state_.word = 0;
    state_.endMark = 0;
    host_.redraw();
}

void RackGestures::outputCableRelease() {
    if (state_.endMark == 1 && dropArea_ >= 0) {
        ScreenArea& in = areas_[dropArea_];
        in.swingPosition = state_.dragSwingPosition;
        in.swingVelocity = state_.dragSwingVelocity;
        // An input has one source: this replaces whatever it was plugged to.
        setParameter(in.id, jackValue(areas_[area_].id - kOutputIdBase));
        state_.ghostCountdown = kGhostSteps;
    }
    state_.word = 0;
    state_.endMark = 0;
    host_.redraw();
}

void RackGestures::titlePass(int x, int y) {
    const int s = titleSlot_;
    if (mode_ == Mode::Menu) {
        const int left = columnX(s - 1);
        const bool inColumn = left <= x && x < left + kSlotColumnWidth;
        if (state_.currentType == 0) {
            state_.word = s | kGestureTypeMenu;
            const int bottom = kMenuTop + kTypeMenuItems * kMenuItemHeight;
            state_.menuHighlight = (inColumn && kMenuTop <= y && y < bottom) ? (y - kMenuTop) / kMenuItemHeight + 1 : 0;
        } else {
            state_.word = s | kGestureDeleteMenu;
            state_.menuHighlight = (inColumn && kMenuTop <= y && y < kMenuTop + kMenuItemHeight) ? 1 : 0;
        }
    } else {
        const int target = limit(floorDiv(x - titleOffset_ + kTitleSnap, kSlotColumnWidth), 0, kNumSlots - 1);
        // Move one column at a time so that the modules in between shift over.
        while (dragColumn_ > target) {
            swapColumns(dragColumn_, dragColumn_ - 1);
            --dragColumn_;
        }
        while (dragColumn_ < target) {
            swapColumns(dragColumn_, dragColumn_ + 1);
            ++dragColumn_;
        }
        state_.dragSlot = dragColumn_ + 1;
        state_.word = limit(x - titleOffset_, kTitleMinX, kTitleMaxX);
    }
    host_.redraw();
}

void RackGestures::titleRelease() {
    const int s = titleSlot_;
    if (mode_ == Mode::Menu) {
        const int t = state_.currentType;
        const int k = state_.menuHighlight;
        if ((state_.word & kGestureTypeMenu) && k >= 1 && k <= kTypeMenuItems) {
            state_.slideOffset[s - 1] = kSlideIn;
            state_.previousType[s - 1] = t;
            setSlotType(s, k);
        } else if ((state_.word & kGestureDeleteMenu) && k == 1) {
            state_.slideOffset[s - 1] = kSlideOut;
            state_.previousType[s - 1] = t;
            setSlotType(s, 0);
        }
    }
    state_.word = 0;
    state_.menuHighlight = 0;
    state_.dragSlot = 0;
    host_.redraw();
}

void RackGestures::keyboardPass(int x, int y) {
    const ScreenArea& kb = areas_[area_];
    if (x < kb.x || x >= kb.x + kb.width || y < kb.y || y >= kb.y + kb.height) return;
    const int dx = x - kb.x;
    const int dy = y - kb.y;
    const int note = dy <= kBlackKeyRows
                         ? kKeyboardLowKey + dx / kSemitoneWidth
                         : kKeyboardLowKey + 12 * (dx / kOctaveWidth) + kWhiteKeyNotes[(dx / kWhiteKeyWidth) % 7];
    if (note == lastNote_) return;
    if (lastNote_ > 0) host_.noteOff(lastNote_);
    host_.noteOn(note, kKeyVelocity);
    host_.redraw();
    lastNote_ = note;
}

void RackGestures::setSlotType(int slot, int type) {
    if (slot < 1 || slot > kNumSlots || type < 0 || type >= kModuleTypes) return;
    for (int n = 0; n < kSlotParams; ++n) setParameter(slotParam(slot, n), moduleLayout(type, n).defaultValue);
    if (type != 0) return;
    // No cable may lead to the outputs of a removed module.
    for (int i = 0; i < kRackJacks; ++i) {
        const int p = rackJack(i);
        const int n = jackCode(host_.parameterValue(p)) - 1;
        if (n >= 0 && n / 4 == slot - 1) setParameter(p, 0.0f);
    }
}

void RackGestures::swapColumns(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= kNumSlots || b >= kNumSlots) return;
    for (int n = 0; n < kSlotParams; ++n) {
        const int pa = slotParam(a + 1, n);
        const int pb = slotParam(b + 1, n);
        const float va = host_.parameterValue(pa);
        const float vb = host_.parameterValue(pb);
        setParameter(pa, vb);
        setParameter(pb, va);
    }
    // Cables follow the modules: outputs of column a now live in column b and
    // the other way round. Keyboard outputs and unplugged jacks stay.
    for (int i = 0; i < kRackJacks; ++i) {
        const int p = rackJack(i);
        const int n = jackCode(host_.parameterValue(p)) - 1;
        if (n < 0) continue;
        if (n / 4 == a)
            setParameter(p, jackValue(n % 4 + 4 * b + 1));
        else if (n / 4 == b)
            setParameter(p, jackValue(n % 4 + 4 * a + 1));
    }
}
