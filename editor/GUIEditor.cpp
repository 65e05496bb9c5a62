#include "editor/GUIEditor.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "editor/CScreen.h"
#include "editor/Images.h"
#include "editor/Knobs.h"
#include "kit/NativeWindow.h"
#include "platform/Clock.h"
#include "platform/Resources.h"

namespace {

// Control kinds of the registry entries (ParamRecord::kind) that this editor
// builds controls for. The other kinds of the definition format have no
// control in this instrument.
constexpr int kKindKnobFirst = 5, kKindKnobLast = 7;
constexpr int kKindTextEdit = 10;
constexpr int kKindScreen = 16;
constexpr int kKindDummyKnob = 17;

constexpr std::uint32_t kRedrawInterval = 40;  // ms between idle-driven full redraws
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

bool isKnobKind(int kind) { return kind >= kKindKnobFirst && kind <= kKindKnobLast; }

}  // namespace

GUIEditor::GUIEditor(EditorOwner& owner, vst::AudioEffect* effect)
    : AEffGUIEditor(effect), owner_(&owner), entries_(owner.parameterEntries()) {
    for (int i = 0; i < entryCount_; ++i) {
        entries_[i].control = nullptr;
        alias_[i] = -1;
    }
    // The background gives the editor its size. Its size is read from the
    // picture's header here; the picture itself is decoded when the editor
    // first opens (instances are built often, editors opened seldom).
    int w = kEditorWidth, h = kEditorHeight;
    platform::ResourceData png = platform::findResource("PNG", kImageBackground);
    if (png && png.size >= 24 && std::memcmp(png.data + 12, "IHDR", 4) == 0) {
        auto big = [&](std::size_t at) {
            return (int)((std::uint32_t)png.data[at] << 24 | (std::uint32_t)png.data[at + 1] << 16 |
                         (std::uint32_t)png.data[at + 2] << 8 | (std::uint32_t)png.data[at + 3]);
        };
        w = big(16);
        h = big(20);
    }
    designWidth_ = w;
    designHeight_ = h;
    settingsPath_ = owner.settingsPath();
    savedZoom_ = readZoomSetting(settingsPath_);
    const int system = systemZoom(nullptr);
    zoom_ = savedZoom_ ? savedZoom_ : (system ? system : kDefaultZoom);
    setRectFor(zoom_);
}

int GUIEditor::systemZoom(void* parent) {
    const double scale = NativeWindow::displayScale(parent);
    return scale > 0.0 ? nearestZoomStep(scale * 100.0) : 0;
}

void GUIEditor::setRectFor(int percent) {
    const double s = percent / 100.0;
    rect_ = {0, 0, (std::int16_t)CFrame::pixelsFor(designHeight_, s), (std::int16_t)CFrame::pixelsFor(designWidth_, s)};
}

void GUIEditor::setSettingsPath(const std::string& path) {
    settingsPath_ = path;
    savedZoom_ = readZoomSetting(path);
    if (savedZoom_ && !frame_) {
        zoom_ = savedZoom_;
        setRectFor(zoom_);
    }
}

bool GUIEditor::applyZoom(int percent, bool save) {
    if (zoomStepIndex(percent) < 0) return false;
    if (save) {
        savedZoom_ = percent;
        writeZoomSetting(settingsPath_, percent);  // a folder that cannot be written only forgets it
    }
    if (!frame_) {
        zoom_ = percent;
        setRectFor(zoom_);
        return true;
    }
    if (percent == zoom_) return true;
    // The host may read the rectangle while it resizes its window.
    const vst::ERect old = rect_;
    setRectFor(percent);
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    if (!askHostToResize(w, h)) {
        rect_ = old;
        return false;
    }
    if (!frame_->setScale(percent / 100.0)) {
        // Our own window cannot take the size: the host's goes back.
        rect_ = old;
        askHostToResize(rect_.right - rect_.left, rect_.bottom - rect_.top);
        return false;
    }
    zoom_ = percent;
    frame_->drawNow();
    lastRedraw_ = ticks();
    return true;
}

GUIEditor::~GUIEditor() { close(); }

CControl* GUIEditor::control(int index) const {
    if (index < 0 || index >= entryCount_ || !opened_.load()) return nullptr;
    return controls_[index];
}

bool GUIEditor::open(void* window) {
    if (frame_) close();
    AEffGUIEditor::open(window);
    if (!build(window, false)) return false;
    // Without a choice of the user's, the display the host's window is on
    // decides (when it is not the one the size was given for).
    const int system = savedZoom_ ? 0 : systemZoom(window);
    if (system && system != zoom_) {
        pendingZoom_ = system;
        pendingSave_ = false;
    }
    return true;
}

bool GUIEditor::openOffscreen() {
    if (frame_) close();
    return build(nullptr, true);
}

bool GUIEditor::build(void* window, bool offscreen) {
    const CRect size(0, 0, designWidth_, designHeight_);
    const double scale = zoom_ / 100.0;
    auto* frame = offscreen ? new CFrame(size, this, scale) : new CFrame(size, window, this, scale);
    if (!frame->isOpen()) {
        delete frame;
        return false;
    }
    frame_ = frame;
    if (!background_) background_ = loadImage(kImageBackground);
    frame_->setBackground(background_.get());

    for (int i = 0; i < entryCount_; ++i) {
        ParamRecord& e = entries_[i];
        controls_[i] = nullptr;
        e.control = nullptr;
        alias_[i] = -1;
        CBitmap* image = nullptr;
        if (e.imageId != 0 && (isKnobKind(e.kind) || e.kind == kKindScreen)) {
            auto loaded = loadImage(e.imageId);
            image = loaded.get();
            if (loaded) controlImages_.push_back(std::move(loaded));
        }
        const int frameHeight = image && e.frames > 0 ? image->getHeight() / e.frames : 0;
        const CRect r = CRect::fromSize(e.x, e.y, e.width, e.height);
        CControl* c = nullptr;
        if (isKnobKind(e.kind)) {
            auto* knob = new CMyAnimKnob(r, this, i, e.frames, frameHeight, image);
            knob->setTransparency(true);
            knob->setStartAngle((float)e.slot * kDegreesToRadians);
            knob->setRangeAngle((float)e.role * kDegreesToRadians);
            knob->setValue(owner_->getParameter(i));
            knob->setDefaultValue(e.defaultValue);
            c = knob;
            const std::string alias = std::string("_") + e.name;
            alias_[i] = owner_->findParameter(alias.c_str());
        } else if (e.kind == kKindScreen) {
            screen_ = new CScreen(owner_, entries_, controls_, r, this, i, image, frameHeight, e.frames);
            screen_->setZoomControl(this);
            c = screen_;
        } else if (e.kind == kKindDummyKnob) {
            c = new CDummyKnob(this, i);
            c->setValue(owner_->getParameter(i));
        }
        if (!c) continue;
        e.control = c;
        controls_[i] = c;
        // The frame owns what it shows; an invisible holder is still one of
        // its views so that it lives exactly as long as the others.
        frame_->addView(c);
    }
    lastRedraw_ = ticks();
    opened_.store(true);
    return true;
}

void GUIEditor::close() {
    if (!frame_) {
        AEffGUIEditor::close();
        return;
    }
    // A gesture that the closing window will never see released ends here,
    // while every view still exists: a held key sends its note-off, the
    // host's edits end.
    if (screen_) screen_->gestures().cancel();
    opened_.store(false);
    // A writer that saw the editor open finishes before anything goes.
    while (writers_.load() != 0) std::this_thread::yield();
    delete frame_;
    frame_ = nullptr;
    screen_ = nullptr;
    for (CControl*& c : controls_) c = nullptr;
    controlImages_.clear();
    pendingZoom_ = 0;
    // A choice the host did not take while open holds from here on.
    if (savedZoom_ && savedZoom_ != zoom_) {
        zoom_ = savedZoom_;
        setRectFor(zoom_);
    }
    AEffGUIEditor::close();
}

void GUIEditor::idle() {
    platform::sleepMs(1);
    AEffGUIEditor::idle();
    if (!frame_) return;
    if (pendingZoom_) {
        const int z = pendingZoom_;
        const bool save = pendingSave_;
        pendingZoom_ = 0;
        pendingSave_ = true;
        applyZoom(z, save);
    }
    const std::uint32_t now = ticks();
    if (now < lastRedraw_ || now - lastRedraw_ > kRedrawInterval) {
        frame_->drawNow();
        lastRedraw_ = now;
        ++idleRedraws_;
    }
}

void GUIEditor::setParameter(vst::Int32 index, float) {
    if (index < 0 || index >= entryCount_) return;
    writers_.fetch_add(1);
    if (opened_.load()) {
        const ParamRecord& e = entries_[index];
        if (isKnobKind(e.kind) && controls_[index]) {
            // The stored, clamped value, not the one passed in.
            const float v = owner_->getParameter(index);
            controls_[index]->setValue(v);
            const int a = alias_[index];
            if (a >= 0 && controls_[a]) controls_[a]->setValue(v);
        }
    }
    writers_.fetch_sub(1);
}

void GUIEditor::valueChanged(CDrawContext*, CControl* control) {
    const long index = control->getTag();
    if (index < 0 || index >= entryCount_) return;
    const ParamRecord& e = entries_[(int)index];
    if (e.kind == kKindDummyKnob) {
        owner_->setParameterAutomated((vst::Int32)index, control->getValue());
        return;
    }
    if (e.kind == kKindTextEdit) return;
    float v = control->getValue();
    const int s = e.steps;
    if (s > 1) v = quantizeToSteps(v, s);
    control->setValue(v);
    owner_->setParameterAutomated((vst::Int32)index, v);
}
