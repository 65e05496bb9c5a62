// The rack screen: the one view that covers the editor window. It draws the
// module panels, the control positions, lamps, pressed keys, the patch cables
// with their swing and fade, the readout and the menus, and turns pointer
// events into the rack gestures.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/CableColours.h"
#include "editor/Gestures.h"
#include "editor/Images.h"
#include "editor/RackLayout.h"
#include "kit/CAnimKnob.h"
#include "kit/Graphics.h"
#include "shell/Parameters.h"

class SynthCore;

class CScreen : public CAnimKnob, private RackHost {
public:
    static constexpr int kWidth = 855;
    static constexpr int kHeight = 550;

    // User-interface thread (editor open). holders: the editor's value-holder
    // controls by parameter index 0..269 (the displayed values); background:
    // the panel image as kit background. Loads the images and makes the
    // sprites, the cable layer and the colour table.
    CScreen(SynthCore* owner, ParameterRegistry* registry, CControl* const* holders, const CRect& size,
            CControlListener* listener, long tag, CBitmap* background, int heightOfOneImage, int subPixmaps);
    ~CScreen() override;

    // ---- user-interface thread ----
    // The whole rack into the context, then one animation step if more than
    // 40 ms passed since the last one.
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    // One animation step: cable swing springs, ghost countdown, panel slides.
    // (The pointer smoothing that follows it in draw is not part of it.)
    void animationStep();

    ScreenArea* areas() { return areas_; }
    RackGestures& gestures() { return gestures_; }
    GestureState& gestureState() { return gestures_.state(); }
    const CableColourTable& colours() const { return colours_; }
    CPoint smoothedPointer() const { return {smoothX_, smoothY_}; }
    bool imagesComplete() const { return imagesComplete_; }

    // The cable layer of the last draw (before blending): premultiplied ARGB,
    // in the drawing backend's own type.
    gfx::NativeSurface cableLayer() const { return cableLayer_.surface().native(); }

private:
    // RackHost
    float parameterValue(int index) override;
    void setParameterAutomated(int index, float v) override;
    void noteOn(int key, int vel) override;
    void noteOff(int key) override;
    void redraw() override;

    float displayedValue(int index) const;
    std::uint32_t ticks() const;
    void createBuffers();
    void drawPressedKeys(gfx::Surface& work);
    void drawAreas(gfx::Surface& work);
    void drawTitle(gfx::Surface& work, ScreenArea& a);
    void drawLamp(gfx::Surface& work, const ScreenArea& a, int m);
    void drawCables(CPoint pointer);
    void drawCable(gfx::Surface& layer, int x1, int y1, int x2, int y2, int swingX, int endMark, int opacity,
                   int width, int entry, bool connection);
    void fadeNearPointer();
    void drawReadout(gfx::Surface& work);
    void drawMenus(gfx::Surface& work);
    const Sprite* spriteForKind(int kind) const;

    SynthCore* owner_;
    ParameterRegistry* registry_;
    CControl* const* holders_;
    ScreenArea areas_[kAreaCount];
    RackGestures gestures_;
    CableColourTable colours_;

    // Pictures drawn whole or in parts. The panel is the kit background when
    // that is image 261 (owned by the editor), else a copy of our own.
    const CBitmap* panel_ = nullptr;
    std::unique_ptr<CBitmap> ownPanel_;
    std::unique_ptr<CBitmap> keysLit_, handleImage_, knobImage_, smallKnobImage_, largeKnobImage_,
        switchImage_, switch3Image_, toggleImage_, jackImage_, lampImage_, typeMenu_, deleteMenu_, titles_;
    // Blended strips.
    Sprite handle_, smallKnob_, knob_, largeKnob_, switch3_, switch_, toggle_, lamp_;
    Sprite cableLayer_;
    bool imagesComplete_ = false;

    std::unique_ptr<gfx::Surface> work_;         // the picture being built
    std::unique_ptr<gfx::Surface> panelBuffer_;  // image 261, drawn once
    int smoothX_ = 0, smoothY_ = 0;
    std::uint32_t lastStepTime_ = 0;
};
