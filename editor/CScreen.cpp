#include "editor/CScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/AEffGUIEditor.h"
#include "kit/CFrame.h"
#include "modular/Jacks.h"
#include "platform/Clock.h"

namespace {

// Screen regions (editor pixels).
constexpr int kBottomBarY = 480;
constexpr int kOutputColumnX = 765;
constexpr int kOutputColumnWidth = 90;
constexpr int kSliderHandle = 20;

// The on-screen keyboard and the lit-keys picture.
constexpr int kHighKey = 95;
constexpr int kWhiteKeyLowerHeight = 23;
constexpr int kWhiteKeyX[12] = {0, -1, 12, -1, 24, 36, -1, 48, -1, 60, -1, 72};  // -1: black key

// Cables.
constexpr int kCableSag = 30;  // control points below the lower end
constexpr int kCableWidth = 5;
constexpr int kGhostOpacityStep = 20;
constexpr int kGhostWidthBase = 54, kGhostWidthStep = 4;
constexpr int kMarkRadius = 8;
constexpr int kMarkPen = 3;
constexpr gfx::Colour kValidMark{0, 200, 0, 255};    // green circle
constexpr gfx::Colour kInvalidMark{200, 0, 0, 255};  // red cross
constexpr int kFadeRadius = 40;
// Opacity kept (per 256) in the rings around the pointer, by squared distance.
constexpr int kFadeLimit[5] = {576, 784, 1024, 1296, 1600};
constexpr int kFadeFactor[5] = {75, 95, 135, 175, 215};

// The readout box above a turned control; wider when it names a controller.
constexpr int kReadoutWidth = 80, kReadoutHeight = 20;
constexpr int kNamedReadoutWidth = 120;
// The outline of the control that waits for a controller: its rectangle
// grown by 2 on each side, the readout's colour.
constexpr int kOutlineMargin = 2;
constexpr double kOutlinePen = 1.5, kOutlineRadius = 3.0;
constexpr gfx::Colour kReadoutBox{0, 0, 0, 150};
constexpr gfx::Colour kReadoutText{255, 255, 0, 255};
constexpr const char* kReadoutFont = "Arial";
constexpr double kReadoutPoints = 10.0;

// Menus and the dragged title.
constexpr int kMenuY = 30;
constexpr int kTypeMenuHeight = 115, kDeleteMenuHeight = 100, kMenuWidth = 75;
constexpr int kTitleCellWidth = 75, kTitleCellHeight = 25;

// Animation.
constexpr std::uint32_t kStepInterval = 40;  // ms
constexpr double kSwingStiffness = 0.3;
constexpr double kSwingDamping = 0.7;
constexpr float kPointerSmoothing = 0.3f;

// More changed rectangles than this in one frame repaint the whole rack.
constexpr std::size_t kMaxDirty = 24;

// Draws a rectangle of a picture over what is there (its alpha blends).
void drawImagePart(gfx::Surface& target, const CBitmap* image, int sx, int sy, int w, int h, int dx, int dy) {
    if (!image || !image->isLoaded() || w <= 0 || h <= 0) return;
    target.blend(*image->image(), sx, sy, w, h, dx, dy);
}

// A value quantized to the area's steps, as the strips show it.
float quantized(float v, int steps) { return steps <= 1 ? v : quantizeToSteps(v, steps); }

// One step of a cable's damped spring: the position moves by the velocity,
// then the velocity turns toward the target (stiffness 0.3) and loses 30 %.
void swingStep(float& position, float& velocity, float target) {
    position = position + velocity;
    double v = ((double)(target - position) * kSwingStiffness + (double)velocity) * kSwingDamping;
    if (v < 1e-9 && std::fabs((double)position - (double)target) < 1e-9) v = 0.0;
    velocity = (float)v;
}

}  // namespace

CScreen::CScreen(EditorOwner* owner, ParamRecord* entries, CControl* const* holders, const CRect& size,
                 CControlListener* listener, long tag, CBitmap* background, int heightOfOneImage, int subPixmaps)
    : CAnimKnob(size, listener, tag, subPixmaps, heightOfOneImage, background),
      owner_(owner),
      entries_(entries),
      holders_(holders),
      gestures_(*this, areas_),
      colours_(makeCableColourTable()) {
    initialAreas(areas_);
    GestureState& g = gestures_.state();
    g.word = 0;
    g.activeArea = -1;
    g.ghostCountdown = 0;
    for (int s = 0; s < kNumSlots; ++s) {
        g.slideOffset[s] = 0;
        g.previousType[s] = -1;
    }
    if (background && background->isLoaded() && background->getResourceId() == kImagePanel) panel_ = background;
    loadPictures(1);
    zoomFactor_ = 5.0f;
}

void CScreen::loadPictures(int scale) {
    if (!panel_ || panel_->getScale() != 1) {
        // Without the kit's background, a panel of our own checks that the
        // picture is there (createBuffers draws from the one for its scale).
        if (!ownPanel_) ownPanel_ = loadImage(kImagePanel);
        panel_ = ownPanel_.get();
    }
    keysLit_ = loadImage(kImageKeysLit, scale);
    typeMenu_ = loadImage(kImageTypeMenu, scale);
    deleteMenu_ = loadImage(kImageDeleteMenu, scale);
    titles_ = loadImage(kImageTitles, scale);
    // The pictures blended onto the rack live on as sprites (copies of their
    // pixels); the decoded bitmaps are not kept.
    auto sprite = [scale](int id, Sprite& s) {
        const std::unique_ptr<CBitmap> image = loadImage(id, scale);
        s = Sprite(image.get());
        return image != nullptr;
    };
    bool complete = panel_ && keysLit_ && typeMenu_ && deleteMenu_ && titles_;
    if (pictureScale_ == 0) complete = loadImage(kImageJack) != nullptr && complete;
    complete = sprite(kImageSliderHandle, handle_) && complete;
    complete = sprite(kImageSmallKnob, smallKnob_) && complete;
    complete = sprite(kImageKnob, knob_) && complete;
    complete = sprite(kImageLargeKnob, largeKnob_) && complete;
    complete = sprite(kImageSwitch3, switch3_) && complete;
    complete = sprite(kImageSwitch, switch_) && complete;
    complete = sprite(kImageToggle, toggle_) && complete;
    complete = sprite(kImageLamp, lamp_) && complete;
    imagesComplete_ = complete && (pictureScale_ == 0 || imagesComplete_);
    pictureScale_ = scale;
}

// A learn that waits ends with the editor: nobody could see what it takes.
CScreen::~CScreen() {
    gestures_.cancel();
    if (owner_ && owner_->learningParameter() >= 0) owner_->cancelLearning();
}

// ---------------------------------------------------------------- host side

float CScreen::displayedValue(int index) const {
    if (index < 0 || index >= kNumParams) return 0.0f;
    if (holders_ && holders_[index]) return holders_[index]->getValue();
    return entries_[index].value.load();
}

float CScreen::parameterValue(int index) { return displayedValue(index); }

void CScreen::setParameterAutomated(int index, float v) {
    if (index < 0 || index >= kNumParams) return;
    entries_[index].value.store(v);
    owner_->setParameterAutomated(index, v);
}

void CScreen::beginEdit(int index) { owner_->beginEdit(index); }

void CScreen::endEdit(int index) { owner_->endEdit(index); }

void CScreen::noteOn(int key, int vel) { owner_->postNoteOn(key, vel); }

void CScreen::noteOff(int key) { owner_->postNoteOff(key); }

void CScreen::redraw() {
    if (frame_) frame_->drawNow();
}

namespace {
constexpr int kZoomMenu = 1;     // tag of the name plate's menu of sizes
constexpr int kControlMenu = 2;  // tag of a control's menu
constexpr int kControlMenuWidth = 95;
constexpr gfx::Colour kZoomMenuAccent{214, 218, 228, 255};  // the output column's
// The control menu's items: learn, forget (only offered with a controller), default.
enum ControlMenuItem { kLearnItem, kForgetItem, kDefaultItem };

// Appends text, then n in decimal, to out (size characters with the
// terminator); returns the new length.
int appendText(wchar_t* out, int size, int at, const wchar_t* text) {
    while (*text && at + 1 < size) out[at++] = *text++;
    out[at] = 0;
    return at;
}
int appendNumber(wchar_t* out, int size, int at, int n) {
    wchar_t digits[12];
    int k = 0;
    do digits[k++] = (wchar_t)(L'0' + n % 10);
    while ((n /= 10) > 0 && k < 11);
    while (k > 0 && at + 1 < size) out[at++] = digits[--k];
    out[at] = 0;
    return at;
}
}  // namespace

int CScreen::contextMenu(int area, int x, int y, PopupMenu& menu) {
    if (area >= 0 && area < kAreaCount) {
        const ScreenArea& a = areas_[area];
        if (!isValueKind(a.kind) || !isParameterArea(a)) return 0;
        menuParameter_ = a.id;
        menuDefault_ = a.defaultValue;
        const int c = owner_->controllerOf(a.id);
        menuForget_ = c >= 1;
        menu.add(L"Learn MIDI CC", owner_->learningParameter() == a.id);
        if (menuForget_) {
            wchar_t text[24];
            appendNumber(text, 24, appendText(text, 24, 0, L"Forget CC "), c);
            menu.add(text);
        }
        menu.add(L"Default value");
        menu.setWidth(kControlMenuWidth);
        menu.setAccent(kZoomMenuAccent);
        return kControlMenu;
    }
    if (area >= 0 || !zoom_) return 0;
    if (x < kLogoX || x >= kLogoX + kLogoWidth || y < kLogoY || y >= kLogoY + kLogoHeight) return 0;
    const int current = zoom_->zoom();
    for (int step : kZoomSteps) {
        const std::wstring text = std::to_wstring(step) + L" %";
        menu.add(text.c_str(), step == current);
    }
    menu.setAccent(kZoomMenuAccent);
    return kZoomMenu;
}

void CScreen::menuChosen(int tag, int item) {
    if (tag == kZoomMenu && zoom_ && item >= 0 && item < kZoomStepCount) zoom_->requestZoom(kZoomSteps[item]);
    if (tag == kControlMenu) controlMenuChosen(item);
}

void CScreen::controlMenuChosen(int item) {
    const int p = menuParameter_;
    if (p < 0 || p >= kNumParams || item < 0) return;
    const int choice = !menuForget_ && item >= kForgetItem ? item + 1 : item;
    const bool learning = owner_->learningParameter() == p;
    switch (choice) {
    case kLearnItem:
        // A second learn of the same control gives it up.
        if (learning)
            owner_->cancelLearning();
        else
            owner_->learnController(p);
        break;
    case kForgetItem:
        if (learning) owner_->cancelLearning();
        owner_->forgetController(p);
        break;
    case kDefaultItem:
        beginEdit(p);
        setParameterAutomated(p, menuDefault_);
        endEdit(p);
        break;
    default:
        return;
    }
    redraw();
}

bool CScreen::onKeyDown(int key) {
    if (key != kit::kKeyEscape) return false;
    bool taken = false;
    if (owner_->learningParameter() >= 0) {
        owner_->cancelLearning();
        taken = true;
    }
    if (!gestures_.active() && gestures_.popup().isOpen()) {
        gestures_.popup().close();
        taken = true;
    }
    if (taken) redraw();
    return taken;
}

std::uint32_t CScreen::ticks() const {
    if (frame_ && frame_->getEditor()) return frame_->getEditor()->ticks();
    return platform::tickCount();
}

// ---------------------------------------------------------------- mouse

void CScreen::mouse(CDrawContext*, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    gestures_.press(where.x, where.y, (int)(buttons & (kit::kLButton | kit::kRButton | kit::kMButton)),
                    (int)(buttons & kit::kModifierMask));
}

void CScreen::mouseMoved(CDrawContext*, CPoint& where, long buttons) {
    gestures_.move(where.x, where.y, (int)(buttons & kit::kModifierMask));
}

void CScreen::mouseUp(CDrawContext*, CPoint& where, long buttons) {
    gestures_.release(where.x, where.y, (int)(buttons & kit::kModifierMask));
}

bool CScreen::onWheel(CDrawContext*, const CPoint& where, float distance) {
    if (!mouseEnabled_) return false;
    const long buttons = frame_ ? frame_->getCurrentMouseButtons() : 0;
    return gestures_.wheel(where.x, where.y, distance, (int)(buttons & kit::kModifierMask));
}

// ---------------------------------------------------------------- drawing

void CScreen::createBuffers(double scale) {
    const int pictures = scale > 1.0 ? 2 : 1;
    if (pictures != pictureScale_) loadPictures(pictures);
    rack_ = std::make_unique<gfx::Surface>(kWidth, kHeight, scale);
    layerSaved_ = std::make_unique<gfx::Surface>(kWidth, kHeight, scale);
    cableLayer_ = Sprite(kWidth, kHeight, scale);
    // The panel's pixels at its own scale: the rack's panels are copied from
    // here (resampled when the scales differ).
    std::unique_ptr<CBitmap> bigPanel;
    const CBitmap* panel = panel_;
    if (pictures != 1) {
        bigPanel = loadImage(kImagePanel, pictures);
        if (bigPanel) panel = bigPanel.get();
    }
    panelBuffer_ = std::make_unique<gfx::Surface>(panel && panel->isLoaded() ? panel->image() : nullptr);
    if (panelBuffer_->width() != kWidth || panelBuffer_->height() != kHeight)
        panelBuffer_ = std::make_unique<gfx::Surface>(kWidth, kHeight);  // a panel that is not there shows black
    blits_.reserve(kAreaCount + 16);
    previousBlits_.reserve(kAreaCount + 16);
    strokes_.reserve(kAreaCount);
    previousStrokes_.reserve(kAreaCount);
    dirty_.reserve(kMaxDirty + 2);
    composed_.reserve(kMaxDirty + 2 + 2 * kOverlays);
    fadeColumn_.assign((std::size_t)gfx::pixelsFor(2 * kFadeRadius + 2, scale) + 2, 0.0);
    for (Box& b : saved_) b = Box{};
    for (Box& b : overlays_) b = Box{};
    rackValid_ = cablesValid_ = composedValid_ = false;
    bufferScale_ = scale;
}

void CScreen::invalidateCaches() { rackValid_ = cablesValid_ = composedValid_ = false; }

const Sprite* CScreen::spriteForKind(int kind) const {
    switch (kind) {
    case kAreaKnob:
        return &knob_;
    case kAreaSwitch:
        return &switch_;
    case kAreaSmallKnob:
        return &smallKnob_;
    case kAreaToggle:
        return &toggle_;
    case kAreaSwitch3:
        return &switch3_;
    case kAreaLargeKnob:
        return &largeKnob_;
    default:
        return nullptr;
    }
}

void CScreen::compose(gfx::Surface& target, const Box& b, int ox, int oy) {
    if (b.empty()) return;
    for (const Box& c : composed_)
        if (c == b) return;
    composed_.push_back(b);
    target.copy(*rack_, b.x, b.y, b.w, b.h, b.x + ox, b.y + oy);
    target.blend(cableLayer_.surface(), b.x, b.y, b.w, b.h, b.x + ox, b.y + oy);
}

void CScreen::draw(CDrawContext* context) {
    gfx::Surface& target = context->surface();
    CPoint pointer{smoothX_, smoothY_};
    if (frame_) frame_->getCurrentMouseLocation(pointer);
    if (!rack_ || target.scale() != bufferScale_) createBuffers(target.scale());

    // What this frame shows, as lists: bottom bar, pressed keys and areas;
    // then the cables (which also sets their swing targets).
    blits_.clear();
    addBlit(panelBuffer_.get(), false, false, 0, kBottomBarY, kWidth, kHeight - kBottomBarY, 0, kBottomBarY);
    addPressedKeys();
    addAreas();
    addCables(pointer);

    updateRack();
    updateCableLayer();
    gfx::Surface& layer = cableLayer_.surface();

    // The fade near the pointer, then the dragged cable, on the cable layer;
    // what they cover is kept for the next draw.
    const Box parts[2] = {fadeBox(), dragging_ ? strokeBox(dragStroke_) : Box{}};
    for (int k = 0; k < 2; ++k) {
        saved_[k] = parts[k];
        const Box& b = parts[k];
        if (!b.empty()) layerSaved_->copy(layer, b.x, b.y, b.w, b.h, b.x, b.y);
    }
    // The fade runs even when no pixel is near the pointer: its direct
    // access marks the layer as written, which keeps Cairo from laying the
    // dragged cable as the first drawing on a cleared surface (it does that
    // in a way of its own, a rounding step apart).
    fadeNearPointer();
    if (dragging_) strokeCable(layer, dragStroke_);

    // The picture: the rack with its cables where anything changed, around
    // the pointer and the dragged cable and under the readout and the menus
    // (now and in the last frame), then the readout and the menus.
    const int ox = size_.left, oy = size_.top;
    const gfx::Rect popup = gestures_.popup().bounds();
    const int learning = learningArea();
    const Box overlays[kOverlays] = {
        parts[0],      parts[1],         readoutBox(), menuBox(), {popup.x, popup.y, popup.w, popup.h},
        learningBox(), learningOutline()};
    const Box screen{0, 0, kWidth, kHeight};
    composed_.clear();
    const bool whole = !composedValid_ || composedTarget_ != &target ||
                       std::find(dirty_.begin(), dirty_.end(), screen) != dirty_.end();
    if (whole) {
        compose(target, screen, ox, oy);
    } else {
        for (const Box& b : dirty_) compose(target, b, ox, oy);
        for (int k = 0; k < kOverlays; ++k) {
            compose(target, overlays_[k], ox, oy);
            compose(target, overlays[k], ox, oy);
        }
    }
    for (int k = 0; k < kOverlays; ++k) overlays_[k] = overlays[k];
    composedValid_ = true;
    composedTarget_ = &target;
    // Escape is taken from the window while there is something to give up.
    if (frame_) frame_->setKeysWanted(owner_->learningParameter() >= 0 || gestures_.popup().isOpen());
    drawLearning(target, ox, oy);
    if (const int active = gestures_.state().activeArea; !overlays[2].empty())
        drawReadout(target, active, overlays[2], ox, oy);
    if (!overlays[5].empty()) drawReadout(target, learning, overlays[5], ox, oy);
    drawMenus(target, ox, oy);
    gestures_.popup().draw(target, ox, oy);
    for (const Box& b : composed_) context->addDamage(CRect::fromSize(b.x + ox, b.y + oy, b.w, b.h));
    setDirty(false);

    const std::uint32_t now = ticks();
    if (now < lastStepTime_ || now - lastStepTime_ > kStepInterval) {
        animationStep();
        smoothX_ = (int)((float)smoothX_ + (float)(pointer.x - smoothX_) * kPointerSmoothing);
        smoothY_ = (int)((float)smoothY_ + (float)(pointer.y - smoothY_) * kPointerSmoothing);
        lastStepTime_ = now;
    }
}

// ---------------------------------------------------------------- rack layer

void CScreen::addBlit(const void* source, bool image, bool blend, int sx, int sy, int w, int h, int dx, int dy) {
    if (w <= 0 || h <= 0) return;
    blits_.push_back({source, image, blend, sx, sy, w, h, dx, dy});
}

void CScreen::replayBlits(gfx::Surface& target, Box clip) const {
    const int cx1 = clip.x + clip.w, cy1 = clip.y + clip.h;
    const gfx::Rect limit{clip.x, clip.y, clip.w, clip.h};
    for (const Blit& b : blits_) {
        if (!b.source) continue;
        // Only the blits that reach into the clip, and there only the pixels
        // inside it, exactly as the whole blit paints them.
        if (std::max(b.dx, clip.x) >= std::min(b.dx + b.w, cx1) || std::max(b.dy, clip.y) >= std::min(b.dy + b.h, cy1))
            continue;
        if (b.image)
            target.blend(*static_cast<const gfx::Image*>(b.source), b.sx, b.sy, b.w, b.h, b.dx, b.dy, limit);
        else if (b.blend)
            target.blend(*static_cast<const gfx::Surface*>(b.source), b.sx, b.sy, b.w, b.h, b.dx, b.dy, limit);
        else
            target.copy(*static_cast<const gfx::Surface*>(b.source), b.sx, b.sy, b.w, b.h, b.dx, b.dy, limit);
    }
}

// Every pixel of the rack is first laid by an opaque copy (bottom bar,
// panels, margin, output column) and then only blended over, in list order;
// so painting, inside a rectangle, every blit that touches it gives there the
// pixels of a full repaint whatever was there before.
void CScreen::updateRack() {
    dirty_.clear();
    bool full = !rackValid_ || blits_.size() != previousBlits_.size();
    for (std::size_t i = 0; !full && i < blits_.size(); ++i) {
        if (blits_[i] == previousBlits_[i]) continue;
        for (const Blit* b : {&previousBlits_[i], &blits_[i]}) {
            const Box box{b->dx, b->dy, b->w, b->h};
            if (std::find(dirty_.begin(), dirty_.end(), box) == dirty_.end()) dirty_.push_back(box);
        }
        if (dirty_.size() > kMaxDirty) full = true;
    }
    if (full) {
        dirty_.assign(1, Box{0, 0, kWidth, kHeight});
        replayBlits(*rack_, dirty_[0]);
    } else {
        for (const Box& b : dirty_) replayBlits(*rack_, b);
    }
    rackValid_ = true;
    std::swap(blits_, previousBlits_);
}

void CScreen::addPressedKeys() {
    if (!keysLit_ || !keysLit_->isLoaded()) return;
    const gfx::Image* keys = keysLit_->image();
    for (int v = 0; v < kLanes; ++v) {
        const int n = owner_->heldKey(v);
        if (n < kKeyboardLowKey || n > kHighKey) continue;
        const int d = n - kKeyboardLowKey;
        const int s = n % 12;
        if (kWhiteKeyX[s] < 0) {
            addBlit(keys, true, true, kSemitoneWidth * d, 0, kSemitoneWidth, kBlackKeyRows,
                    kKeyboardX + kSemitoneWidth * d, kKeyboardY);
        } else {
            const int x = kOctaveWidth * (d / 12) + kWhiteKeyX[s];
            addBlit(keys, true, true, x, kBlackKeyRows, kWhiteKeyWidth, kWhiteKeyLowerHeight, kKeyboardX + x,
                    kKeyboardY + kBlackKeyRows);
        }
    }
}

void CScreen::addAreas() {
    const GestureState& g = gestures_.state();
    const gfx::Surface* panel = panelBuffer_.get();
    for (int i = 0; i < kAreaCount && areas_[i].kind != kAreaEnd; ++i) {
        ScreenArea& a = areas_[i];
        const int m = a.slot >= 1 && a.slot <= kNumSlots ? g.slideOffset[a.slot - 1] : 0;
        if (i == kFirstFixedArea) {
            // Fixed sections go over anything a sliding panel left there.
            addBlit(panel, false, false, 0, 0, kRackLeft, kRackHeight, 0, 0);
            addBlit(panel, false, false, kOutputColumnX, 0, kOutputColumnWidth, kRackHeight, kOutputColumnX, 0);
        }
        if (a.kind == kAreaTitle) {
            addTitle(a);
            continue;
        }
        if (a.width < 1) continue;
        switch (a.kind) {
        case kAreaSlider: {
            if (!handle_) break;
            const float v = quantized(displayedValue(a.id), a.steps);
            const int y = (int)((float)(a.y + a.height - kSliderHandle) - (float)(a.height - kSliderHandle) * v);
            addBlit(&handle_.surface(), false, true, 0, 0, kSliderHandle, kSliderHandle, a.x + m, y);
            break;
        }
        case kAreaKnob:
        case kAreaSwitch:
        case kAreaSmallKnob:
        case kAreaToggle:
        case kAreaSwitch3:
        case kAreaLargeKnob: {
            const Sprite* sprite = spriteForKind(a.kind);
            if (!*sprite) break;
            const int sy = stripFrame(sprite->height(), a.height, displayedValue(a.id), a.steps);
            addBlit(&sprite->surface(), false, true, 0, sy, a.width, a.height, a.x + m, a.y);
            break;
        }
        case kAreaLamp:
            addLamp(a, m);
            break;
        default:
            break;  // jacks and the keyboard are part of the panel
        }
    }
}

void CScreen::addTitle(ScreenArea& a) {
    const GestureState& g = gestures_.state();
    const gfx::Surface* panel = panelBuffer_.get();
    const int c = a.slot - 1;
    const int t = slotTypeFromValue(displayedValue(a.id));
    applyModuleLayout(areas_, a.slot, t);
    const int m = g.slideOffset[c];
    int p = g.previousType[c];
    if (p < 0) p = 0;
    const int x = columnX(c);
    if (m > 0) {
        // A new module slides in from the right over the old panel.
        addBlit(panel, false, false, columnX(p), 0, kSlotColumnWidth, kRackHeight, x, 0);
        addBlit(panel, false, false, columnX(t), 0, kSlotColumnWidth - m, kRackHeight, x + m, 0);
    } else if (m < 0) {
        // A deleted module's left part slides out to the right edge.
        addBlit(panel, false, false, columnX(t), 0, kSlotColumnWidth, kRackHeight, x, 0);
        addBlit(panel, false, false, columnX(p), 0, -m, kRackHeight, x + kSlotColumnWidth + m, 0);
    } else {
        addBlit(panel, false, false, columnX(t), 0, kSlotColumnWidth, kRackHeight, x, 0);
    }
}

void CScreen::addLamp(const ScreenArea& a, int m) {
    // Drawn or not, the lamp's place is listed (see Blit).
    const void* source = nullptr;
    int sourceY = 0;
    if (LampRecord* lamps = owner_->lamps(a.slot)) {
        LampRecord& lamp = lamps[a.id % 8];
        // Collect the audio thread's average: only a non-zero count is taken,
        // and the record starts over from zero.
        const int count = lamp.count.load();
        if (count != 0) {
            lamp.level.store(lamp.sum.load() / (float)count);
            lamp.sum.store(0.0f);
            lamp.count.store(0);
        }
        float level = lamp.level.load();
        if (level < -1.0f) level = -1.0f;
        if (level > 1.0f) level = 1.0f;
        const int cell = a.height;
        if (cell > 0 && lamp_) {
            const int frame = (int)((float)(lamp_.height() - cell) * level / (float)cell);
            if (frame >= 0) {  // else the panel's unlit lamp shows
                source = &lamp_.surface();
                sourceY = frame * cell;
            }
        }
    }
    addBlit(source, false, true, 0, source ? sourceY : 0, a.width, a.height, a.x + m, a.y);
}

// ---------------------------------------------------------------- cables

CScreen::Stroke CScreen::cableStroke(int x1, int y1, int x2, int y2, int swingX, int endMark, int opacity, int width,
                                     int entry, bool connection) const {
    int h = 255;
    if (connection) {
        const float disp = displayedValue(kCableDisp);
        h = 20 + (disp >= 1.0f ? 234 : (int)(disp * 235.0f));
    }
    return {x1, y1, x2, y2, swingX, endMark, h * opacity / 255, width, entry};
}

void CScreen::strokeCable(gfx::Surface& layer, const Stroke& s) {
    const double cy = (double)((s.y1 > s.y2 ? s.y1 : s.y2) + kCableSag);
    const int widths[3] = {s.width, s.width / 2, s.width / 4};
    // Rim, body and highlight, each with round caps.
    for (int k = 0; k < 3; ++k) {
        if (widths[k] <= 0) continue;
        const Rgb& c = colours_.shade[s.entry][k];
        layer.strokeBezier(s.x1, s.y1, s.swingX, cy, s.swingX, cy, s.x2, s.y2, widths[k], {c.r, c.g, c.b, s.alpha});
    }
    const int x2 = s.x2, y2 = s.y2;
    if (s.endMark == 1) {
        layer.strokeEllipse(x2 - kMarkRadius, y2 - kMarkRadius, 2 * kMarkRadius, 2 * kMarkRadius, kMarkPen, kValidMark);
    } else if (s.endMark == 2) {
        const double cross[8] = {(double)(x2 - kMarkRadius), (double)(y2 - kMarkRadius), (double)(x2 + kMarkRadius),
                                 (double)(y2 + kMarkRadius), (double)(x2 - kMarkRadius), (double)(y2 + kMarkRadius),
                                 (double)(x2 + kMarkRadius), (double)(y2 - kMarkRadius)};
        layer.strokeLines(cross, 2, kMarkPen, kInvalidMark);
    }
}

void CScreen::addCables(CPoint pointer) {
    GestureState& g = gestures_.state();
    strokes_.clear();
    if (g.ghostCountdown > 0) {
        strokes_.push_back(cableStroke(g.dragStartX, g.dragStartY, g.dragEndX, g.dragEndY, (int)g.dragSwingPosition, 0,
                                       kGhostOpacityStep * g.ghostCountdown,
                                       kGhostWidthBase - kGhostWidthStep * g.ghostCountdown, 0, false));
    }
    for (int i = 0; i < kAreaCount && areas_[i].kind != kAreaEnd; ++i) {
        ScreenArea& in = areas_[i];
        if (in.kind != kAreaInput || in.width < 1) continue;
        const float v = displayedValue(in.id);
        if (v == 0.0f) continue;
        const int o = findOutputArea(areas_, jackCode(v));
        if (o < 0) continue;
        const ScreenArea& out = areas_[o];
        const int m = in.slot >= 1 && in.slot <= kNumSlots ? g.slideOffset[in.slot - 1] : 0;
        in.swingTarget = (float)((double)(out.x + in.x + 2 * kJackCentre) * 0.5);
        strokes_.push_back(cableStroke(in.x + m + kJackCentre, in.y + kJackCentre, out.x + kJackCentre,
                                       out.y + kJackCentre, (int)in.swingPosition, 0, 255, kCableWidth,
                                       ((out.id - 1001) % 42) + 1, true));
    }
    dragging_ = g.word == kGestureCable;
    if (dragging_) {
        dragStroke_ = cableStroke(g.dragStartX, g.dragStartY, pointer.x, pointer.y, (int)g.dragSwingPosition, g.endMark,
                                  255, kCableWidth, 0, false);
    }
}

// The cable layer back to the unfaded cables of the last frame, then
// brought to this frame's cables: where strokes differ from the last frame,
// the rectangle they cover (before and after) gets the pixels of a full
// redraw; a change over more than half the screen strokes the whole layer
// anew.
void CScreen::updateCableLayer() {
    gfx::Surface& layer = cableLayer_.surface();
    for (Box& b : saved_) {
        if (!b.empty()) layer.copy(*layerSaved_, b.x, b.y, b.w, b.h, b.x, b.y);
        b = Box{};
    }
    const Box screen{0, 0, kWidth, kHeight};
    if (cablesValid_ && strokes_ == previousStrokes_) {
        std::swap(strokes_, previousStrokes_);
        return;
    }
    bool full = !cablesValid_;
    // The part of the layer to stroke again: one rectangle around every
    // cable that differs, before and after, so that it takes one pass.
    int ax0 = kWidth, ay0 = kHeight, ax1 = 0, ay1 = 0;
    auto mark = [&](const Stroke& s) {
        const Box b = strokeBox(s);
        if (b.empty()) return;
        ax0 = std::min(ax0, b.x), ay0 = std::min(ay0, b.y);
        ax1 = std::max(ax1, b.x + b.w), ay1 = std::max(ay1, b.y + b.h);
    };
    Box area;
    if (!full) {
        const std::size_t n = strokes_.size(), p = previousStrokes_.size();
        if (n == p) {
            for (std::size_t i = 0; i < n; ++i) {
                if (strokes_[i] == previousStrokes_[i]) continue;
                mark(strokes_[i]);
                mark(previousStrokes_[i]);
            }
        } else {
            // A cable plugged, unplugged or the ghost appearing: everything
            // between the common start and end of the two lists.
            std::size_t head = 0, tail = 0;
            while (head < n && head < p && strokes_[head] == previousStrokes_[head]) ++head;
            while (tail < n - head && tail < p - head && strokes_[n - 1 - tail] == previousStrokes_[p - 1 - tail])
                ++tail;
            for (std::size_t i = head; i < n - tail; ++i) mark(strokes_[i]);
            for (std::size_t i = head; i < p - tail; ++i) mark(previousStrokes_[i]);
        }
        // Cairo lays the first drawing on a cleared surface in a way of its
        // own (faint pixels a rounding step apart): when another cable
        // becomes the first, both the old first and the new one are stroked
        // again where they lie.
        if (n > 0 && p > 0 && !(strokes_[0] == previousStrokes_[0])) {
            mark(strokes_[0]);
            mark(previousStrokes_[0]);
        } else if (n == 0 && p > 0) {
            mark(previousStrokes_[0]);
        } else if (p == 0 && n > 0) {
            mark(strokes_[0]);
        }
        if (ax1 > ax0 && ay1 > ay0) area = {ax0, ay0, ax1 - ax0, ay1 - ay0};
        full = (long)area.w * area.h > (long)kWidth * kHeight / 2;
    }
    if (full) {
        layer.clear();
        for (const Stroke& s : strokes_) strokeCable(layer, s);
        dirty_.assign(1, screen);
    } else if (!area.empty()) {
        // The cables that reach into the rectangle, stroked on the spare
        // surface (free until the fade saves into it) exactly as a full
        // redraw strokes them: after a clear of the whole surface, with the
        // first cable always (Cairo lays the first drawing on a cleared
        // surface in a way of its own) and without a clip (a clipped stroke
        // may differ by a rounding step). Then the rectangle is copied into
        // the layer.
        gfx::Surface& spare = *layerSaved_;
        spare.clear();
        const int x1 = area.x + area.w, y1 = area.y + area.h;
        for (std::size_t i = 0; i < strokes_.size(); ++i) {
            const Box sb = strokeBox(strokes_[i]);
            if (i == 0 || (sb.x < x1 && area.x < sb.x + sb.w && sb.y < y1 && area.y < sb.y + sb.h))
                strokeCable(spare, strokes_[i]);
        }
        layer.copy(spare, area.x, area.y, area.w, area.h, area.x, area.y);
        if (!(dirty_.size() == 1 && dirty_[0] == screen)) dirty_.push_back(area);
    }
    cablesValid_ = true;
    std::swap(strokes_, previousStrokes_);
}

CScreen::Box CScreen::fadeBox() const {
    const int x0 = smoothX_ - kFadeRadius < 0 ? 0 : smoothX_ - kFadeRadius;
    const int x1 = smoothX_ + kFadeRadius > kWidth - 1 ? kWidth - 1 : smoothX_ + kFadeRadius;
    const int y0 = smoothY_ - kFadeRadius < 0 ? 0 : smoothY_ - kFadeRadius;
    const int y1 = smoothY_ + kFadeRadius > kHeight - 1 ? kHeight - 1 : smoothY_ + kFadeRadius;
    if (x1 < x0 || y1 < y0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A rectangle that holds every pixel the stroke can touch: the curve lies in
// the triangle of its end and control points, the pens reach half their
// width beyond it (the end mark its radius and pen), plus a margin for the
// anti-aliased edge. Limited to the screen.
CScreen::Box CScreen::strokeBox(const Stroke& s) const {
    const int pad = std::max(s.width / 2, s.endMark ? kMarkRadius + kMarkPen : 0) + 3;
    const int x0 = std::max(std::min({s.x1, s.x2, s.swingX}) - pad, 0);
    const int x1 = std::min(std::max({s.x1, s.x2, s.swingX}) + pad, kWidth - 1);
    const int y0 = std::max(std::min(s.y1, s.y2) - pad, 0);
    const int y1 = std::min(std::max(s.y1, s.y2) + kCableSag + pad, kHeight - 1);
    if (x1 < x0 || y1 < y0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Each pixel of the cable layer within the fade box is faded by its
// distance from the smoothed pointer in units: a pixel's centre lies at unit
// (p + 0.5) / scale - 0.5 (the unit's own position at scale 1).
void CScreen::fadeNearPointer() {
    gfx::Surface& layer = cableLayer_.surface();
    gfx::Surface::Pixels pixels(layer);
    const Box b = fadeBox();
    if (b.empty()) return;
    const double s = layer.scale();
    const int px0 = gfx::pixelsFor(b.x, s), px1 = std::min(gfx::pixelsFor(b.x + b.w, s), layer.pixelWidth());
    const int py0 = gfx::pixelsFor(b.y, s), py1 = std::min(gfx::pixelsFor(b.y + b.h, s), layer.pixelHeight());
    if (px1 <= px0 || py1 <= py0) return;
    if (fadeColumn_.size() < (std::size_t)(px1 - px0)) fadeColumn_.resize((std::size_t)(px1 - px0));
    for (int px = px0; px < px1; ++px) {
        const double dx = (px + 0.5) / s - 0.5 - smoothX_;
        fadeColumn_[(std::size_t)(px - px0)] = dx * dx;
    }
    for (int py = py0; py < py1; ++py) {
        std::uint8_t* row = pixels.row(py);
        const double dy = (py + 0.5) / s - 0.5 - smoothY_;
        const double dy2 = dy * dy;
        for (int px = px0; px < px1; ++px) {
            const double d2 = fadeColumn_[(std::size_t)(px - px0)] + dy2;
            if (d2 > kFadeLimit[4]) continue;
            int k = 0;
            while (d2 > kFadeLimit[k]) ++k;
            const unsigned f = (unsigned)kFadeFactor[k];
            std::uint8_t* p = row + 4 * px;
            // All four premultiplied channels: the pixel stays valid.
            for (int c = 0; c < 4; ++c) p[c] = (std::uint8_t)((p[c] * f) >> 8);
        }
    }
}

CScreen::Box CScreen::readoutBox() const {
    const int active = gestures_.state().activeArea;
    if (active < 0 || active >= kAreaCount) return {};
    const ScreenArea& a = areas_[active];
    if (a.kind != kAreaSlider && a.kind != kAreaKnob && a.kind != kAreaSmallKnob && a.kind != kAreaLargeKnob &&
        active != learningArea())
        return {};
    if (a.id < 0 || a.id >= kNumParams) return {};
    return readoutBoxFor(active);
}

bool CScreen::readoutText(int area, wchar_t* out, int size) const {
    const ScreenArea& a = areas_[area];
    out[0] = 0;
    if (const ReadoutText* text = entries_[a.id].readout) text->get(out, (std::size_t)size);
    const bool learning = owner_->learningParameter() == a.id;
    const int c = learning ? -1 : owner_->controllerOf(a.id);
    if (!learning && c < 1) return false;
    int at = 0;
    while (out[at]) ++at;
    if (at > 0) at = appendText(out, size, at, L" \u00B7 ");
    at = appendText(out, size, at, L"CC");
    if (learning)
        appendText(out, size, at, L"?");
    else
        appendNumber(out, size, appendText(out, size, at, L" "), c);
    return true;
}

CScreen::Box CScreen::readoutBoxFor(int area) const {
    const ScreenArea& a = areas_[area];
    wchar_t text[48];
    if (!readoutText(area, text, 48))
        return {a.x + a.width / 2 - kReadoutWidth / 2, a.y - kReadoutHeight, kReadoutWidth, kReadoutHeight};
    // The wider box stays inside the editor.
    const int x = std::clamp(a.x + a.width / 2 - kNamedReadoutWidth / 2, 0, kWidth - kNamedReadoutWidth);
    return {x, a.y - kReadoutHeight, kNamedReadoutWidth, kReadoutHeight};
}

int CScreen::learningArea() const {
    const int p = owner_->learningParameter();
    if (p < 0) return -1;
    for (int i = 0; i < kAreaCount && areas_[i].kind != kAreaEnd; ++i) {
        const ScreenArea& a = areas_[i];
        if (a.id == p && a.width >= 1 && isValueKind(a.kind)) return i;
    }
    return -1;
}

// The readout of the control that learns, unless it is the active one's.
CScreen::Box CScreen::learningBox() const {
    const int area = learningArea();
    if (area < 0 || area == gestures_.state().activeArea) return {};
    return readoutBoxFor(area);
}

CScreen::Box CScreen::learningOutline() const {
    const int area = learningArea();
    if (area < 0) return {};
    const ScreenArea& a = areas_[area];
    const int x0 = std::max(a.x - kOutlineMargin, 0), y0 = std::max(a.y - kOutlineMargin, 0);
    const int x1 = std::min(a.x + a.width + kOutlineMargin, kWidth),
              y1 = std::min(a.y + a.height + kOutlineMargin, kHeight);
    return {x0, y0, x1 - x0, y1 - y0};
}

CScreen::Box CScreen::menuBox() const {
    const GestureState& g = gestures_.state();
    const int w = g.word;
    if (w <= 0) return {};
    if (w & (kGestureTypeMenu | kGestureDeleteMenu)) {
        const int x = kSlotColumnWidth * (w & 0xFF) - 60;
        return {x, kMenuY, kMenuWidth, (w & kGestureTypeMenu) ? kTypeMenuHeight : kDeleteMenuHeight};
    }
    if (w >= kTitleMinX) return {w, 0, kTitleCellWidth, kTitleCellHeight};
    return {};
}

void CScreen::drawReadout(gfx::Surface& work, int area, const Box& box, int ox, int oy) {
    if (box.empty() || area < 0) return;
    const int bx = box.x + ox;
    const int by = box.y + oy;
    work.fillRect(bx, by, box.w, box.h, kReadoutBox);
    wchar_t wide[48];
    readoutText(area, wide, 48);
    // The generic sans-serif face stands in when Arial is not there.
    if (wide[0]) work.drawText(wide, bx, by, box.w, box.h, kReadoutFont, kReadoutPoints, kReadoutText);
}

void CScreen::drawLearning(gfx::Surface& work, int ox, int oy) {
    const Box b = learningOutline();
    if (b.empty()) return;
    work.strokeRoundedRect(b.x + ox + 0.75, b.y + oy + 0.75, b.w - 1.5, b.h - 1.5, kOutlineRadius, kOutlinePen,
                           kReadoutText);
}

void CScreen::drawMenus(gfx::Surface& work, int ox, int oy) {
    const GestureState& g = gestures_.state();
    const int w = g.word;
    if (w <= 0) return;
    if (w & (kGestureTypeMenu | kGestureDeleteMenu)) {
        const int s = w & 0xFF;
        const int x = kSlotColumnWidth * s - 60 + ox;
        if (w & kGestureTypeMenu) {
            drawImagePart(work, typeMenu_.get(), 0, kTypeMenuHeight * g.menuHighlight, kMenuWidth, kTypeMenuHeight, x,
                          kMenuY + oy);
        } else {
            drawImagePart(work, deleteMenu_.get(), 0, kDeleteMenuHeight * g.menuHighlight, kMenuWidth,
                          kDeleteMenuHeight, x, kMenuY + oy);
        }
    } else if (w >= kTitleMinX) {
        drawImagePart(work, titles_.get(), kTitleCellWidth * g.currentType, 0, kTitleCellWidth, kTitleCellHeight,
                      w + ox, oy);
    }
}

// ---------------------------------------------------------------- animation

void CScreen::animationStep() {
    GestureState& g = gestures_.state();
    const float dragTarget = (float)((double)(g.dragStartX + g.dragEndX) * 0.5);
    swingStep(g.dragSwingPosition, g.dragSwingVelocity, dragTarget);
    for (int i = 0; i < kAreaCount && areas_[i].kind != kAreaEnd; ++i) {
        ScreenArea& a = areas_[i];
        if (a.kind == kAreaInput) swingStep(a.swingPosition, a.swingVelocity, a.swingTarget);
    }
    if (g.ghostCountdown > 0) --g.ghostCountdown;
    for (int s = 0; s < kNumSlots; ++s) {
        if (g.slideOffset[s] == 0) continue;
        g.slideOffset[s] /= 4;
        if (g.slideOffset[s] == 0) g.previousType[s] = -1;
    }
}
