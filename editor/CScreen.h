// The rack screen: the one view that covers the editor window. It draws the
// module panels, the control positions, lamps, pressed keys, the patch cables
// with their swing and fade, the readout and the menus, and turns pointer
// events into the rack gestures. A right press on a control opens its menu:
// learning its MIDI controller, forgetting it, or its default value; the
// control that waits for a controller is outlined and its readout says so.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/EditorOwner.h"
#include "core/ParamLayout.h"
#include "editor/CableColours.h"
#include "editor/Gestures.h"
#include "editor/Images.h"
#include "editor/RackLayout.h"
#include "editor/Zoom.h"
#include "kit/CAnimKnob.h"
#include "kit/Graphics.h"

class CScreen : public CAnimKnob, private RackHost {
public:
    static constexpr int kWidth = 855;
    static constexpr int kHeight = 550;

    // User-interface thread (editor open). holders: the editor's value-holder
    // controls by parameter index 0..269 (the displayed values); background:
    // the panel image as kit background. Loads the images and makes the
    // sprites, the cable layer and the colour table.
    CScreen(EditorOwner* owner, ParamRecord* entries, CControl* const* holders, const CRect& size,
            CControlListener* listener, long tag, CBitmap* background, int heightOfOneImage, int subPixmaps);
    // Ends a gesture still running (the editor closes under a held button).
    ~CScreen() override;

    // ---- user-interface thread ----
    // The rack into the context, then one animation step if more than 40 ms
    // passed since the last one. The context's picture keeps what the last
    // draw put there; only what changed is drawn again, and the context is
    // told which parts those are. The rack is drawn at the context's scale,
    // from the double-size pictures above 100 %.
    void draw(CDrawContext* context) override;
    // Every pixel of the screen's rectangle is copied in by draw.
    bool isOpaque() const override { return true; }
    bool reportsDamage() const override { return true; }
    // The frame's picture is new: the next draw composes all of it.
    void scaleChanged(double) override { composedValid_ = false; }
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    // Escape gives up a learn that waits (and closes a menu that waits for
    // its choice); true when there was one.
    bool onKeyDown(int key) override;

    // One animation step: cable swing springs, ghost countdown, panel slides.
    // (The pointer smoothing that follows it in draw is not part of it.)
    void animationStep();

    // The editor that changes size when a zoom is chosen from the name
    // plate's menu (none: the menu is not offered).
    void setZoomControl(ZoomControl* zoom) { zoom_ = zoom; }

    ScreenArea* areas() { return areas_; }
    RackGestures& gestures() { return gestures_; }
    GestureState& gestureState() { return gestures_.state(); }
    const CableColourTable& colours() const { return colours_; }
    CPoint smoothedPointer() const { return {smoothX_, smoothY_}; }
    bool imagesComplete() const { return imagesComplete_; }

    // The cable layer of the last draw (before blending): premultiplied ARGB,
    // in the drawing backend's own type.
    gfx::NativeSurface cableLayer() const { return cableLayer_.surface().native(); }

    // Forgets the pictures kept from the previous frame (the rack without
    // overlays, the unfaded cables and what the context's picture shows), so
    // that the next draw builds all of them anew. Benchmarks and tests use it
    // to compare with a cold frame. User-interface thread.
    void invalidateCaches();
    // Pixels per unit of the pictures drawn from (1, or 2 above 100 %) and
    // of the buffers (the context's scale at the last draw; 0 before it).
    int pictureScale() const { return pictureScale_; }
    double bufferScale() const { return bufferScale_; }

private:
    // RackHost
    float parameterValue(int index) override;
    void setParameterAutomated(int index, float v) override;
    void beginEdit(int index) override;
    void endEdit(int index) override;
    void noteOn(int key, int vel) override;
    void noteOff(int key) override;
    void redraw() override;
    int contextMenu(int area, int x, int y, PopupMenu& menu) override;
    void menuChosen(int tag, int item) override;

    float displayedValue(int index) const;
    // The control menu's choices.
    void controlMenuChosen(int item);
    // The area that shows the parameter waiting for a controller, or -1.
    int learningArea() const;
    std::uint32_t ticks() const;
    // A rectangle of the screen (x, y, width, height); empty when w or h <= 0.
    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
        bool empty() const { return w <= 0 || h <= 0; }
        bool operator==(const Box&) const = default;
    };
    // One pixel-aligned copy or blend of the rack picture (steps up to the
    // cables). A null source draws nothing but still owns its rectangle (an
    // unlit lamp), so that lighting it later marks the place as changed.
    struct Blit {
        const void* source = nullptr;  // a gfx::Surface, or a gfx::Image when image is set
        bool image = false;
        bool blend = false;
        int sx = 0, sy = 0, w = 0, h = 0, dx = 0, dy = 0;
        bool operator==(const Blit&) const = default;
    };
    // One cable as it is stroked: ends, swing x, end mark, pen alpha 0..255,
    // width and colour entry.
    struct Stroke {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0, swingX = 0, endMark = 0, alpha = 0, width = 0, entry = 0;
        bool operator==(const Stroke&) const = default;
    };

    // The pictures drawn from at scale 1 or 2 (sprites, lit keys, menus,
    // titles); the panel is checked here and loaded by createBuffers.
    void loadPictures(int scale);
    // The layers at the scale, with the panel picture for it.
    void createBuffers(double scale);
    // The rack and the cables composed into the target inside the box.
    void compose(gfx::Surface& target, const Box& b, int ox, int oy);
    Box readoutBox() const;
    // The readout above area: its text with the controller ("· CC 74", or
    // "· CC?" while it waits for one; just "CC?" for a control without a
    // readout text), and the box, wider when a controller is named.
    bool readoutText(int area, wchar_t* out, int size) const;
    Box readoutBoxFor(int area) const;
    Box learningBox() const;
    Box learningOutline() const;
    Box menuBox() const;
    void addBlit(const void* source, bool image, bool blend, int sx, int sy, int w, int h, int dx, int dy);
    void addPressedKeys();
    void addAreas();
    void addTitle(ScreenArea& a);
    void addLamp(const ScreenArea& a, int m);
    void addCables(CPoint pointer);
    void replayBlits(gfx::Surface& target, Box clip) const;
    void updateRack();
    void updateCableLayer();
    void strokeCable(gfx::Surface& layer, const Stroke& s);
    Stroke cableStroke(int x1, int y1, int x2, int y2, int swingX, int endMark, int opacity, int width, int entry,
                       bool connection) const;
    Box fadeBox() const;
    Box strokeBox(const Stroke& s) const;
    void fadeNearPointer();
    void drawReadout(gfx::Surface& target, int area, const Box& box, int ox, int oy);
    void drawLearning(gfx::Surface& target, int ox, int oy);
    void drawMenus(gfx::Surface& target, int ox, int oy);
    const Sprite* spriteForKind(int kind) const;

    EditorOwner* owner_;
    ParamRecord* entries_;
    CControl* const* holders_;
    ZoomControl* zoom_ = nullptr;
    // The control whose menu is open: parameter, default and whether the
    // menu offers to forget its controller.
    int menuParameter_ = -1;
    float menuDefault_ = 0.0f;
    bool menuForget_ = false;
    ScreenArea areas_[kAreaCount];
    RackGestures gestures_;
    CableColourTable colours_;

    // Pictures drawn whole or in parts. The panel is the kit background when
    // that is image 261 (owned by the editor), else a copy of our own.
    const CBitmap* panel_ = nullptr;
    std::unique_ptr<CBitmap> ownPanel_;
    std::unique_ptr<CBitmap> keysLit_, typeMenu_, deleteMenu_, titles_;
    // Blended strips.
    Sprite handle_, smallKnob_, knob_, largeKnob_, switch3_, switch_, toggle_, lamp_;
    Sprite cableLayer_;
    bool imagesComplete_ = false;

    // The picture is built in layers kept from frame to frame, because at
    // 25 frames a second almost nothing changes between two of them:
    //  rack_: bottom bar, pressed keys, panels, controls and lamps (the blits);
    //  cableLayer_: the connected cables and the ghost, unfaded;
    //  the context's picture: rack_ with cableLayer_ blended over it, then
    //  the readout and the menus.
    // Each frame lists its blits and cable strokes and compares them with the
    // previous frame's. Where blits differ, rack_ is painted again (every
    // blit that touches the rectangle, in order); where strokes differ, the
    // cable layer is stroked again (every cable that reaches the rectangle,
    // in order); either gives there the pixels of a full redraw, and the
    // picture is composed again in those rectangles only. The fade around
    // the pointer and the dragged cable change every frame: they are drawn
    // on the cable layer after the parts they cover were saved (and restored
    // at the next draw). Those parts, the readout's and the menus' boxes, and
    // the same parts of the frame before are composed anew as well, then the
    // readout and the menus are drawn over the picture.
    std::unique_ptr<gfx::Surface> rack_;         // everything below the cables
    std::unique_ptr<gfx::Surface> panelBuffer_;  // image 261 at its own scale, drawn once
    std::unique_ptr<gfx::Surface> layerSaved_;   // cable layer under the fade and the dragged cable
    std::vector<Blit> blits_, previousBlits_;
    std::vector<Stroke> strokes_, previousStrokes_;
    std::vector<Box> dirty_;  // rectangles of the rack or the cables that changed this frame
    Box saved_[2];            // parts of the cable layer held in layerSaved_
    // Fade, dragged cable, readout, module menus, popup menu, the readout
    // and outline of the control that learns.
    static constexpr int kOverlays = 7;
    Box overlays_[kOverlays];                       // their boxes in the last frame
    std::vector<Box> composed_;                     // the boxes composed this frame
    std::vector<double> fadeColumn_;                // squared distances of a row's pixels, in units
    const gfx::Surface* composedTarget_ = nullptr;  // the picture the last frame went into
    Stroke dragStroke_;
    bool dragging_ = false;
    bool rackValid_ = false, cablesValid_ = false, composedValid_ = false;
    int pictureScale_ = 0;
    double bufferScale_ = 0.0;
    int smoothX_ = 0, smoothY_ = 0;
    std::uint32_t lastStepTime_ = 0;
};
