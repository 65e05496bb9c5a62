// The plug-in's editor: one invisible value-holding knob per parameter and
// the rack screen over the whole window, 855 x 550 pixels at 100 % and up to
// twice that at 200 % (the zoom, chosen from the name plate's menu and
// remembered in the settings file). Host changes of a parameter reach the
// value holders from any thread; edits on the screen go back to the plug-in
// as automated parameter writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <string>

#include "core/EditorOwner.h"
#include "core/ParamLayout.h"
#include "editor/Zoom.h"
#include "kit/AEffGUIEditor.h"
#include "kit/CControlListener.h"
#include "kit/Graphics.h"

class CScreen;
class CControl;

class GUIEditor : public AEffGUIEditor, public CControlListener, public ZoomControl {
public:
    // Thread that builds the plug-in: the editor of effect, which it reaches
    // through owner. The zoom is the one remembered in the settings file;
    // without one, 100 % (on Windows the scale the system gives the main
    // display, to the nearest step).
    GUIEditor(EditorOwner& owner, vst::AudioEffect* effect);
    ~GUIEditor() override;

    // ---- user-interface thread ----
    // Opens the window as a child of the host's window (an X window id or an
    // HWND; null for a top-level window). False when no window can be made.
    bool open(void* window) override;
    // Builds the same editor without a window or display connection, for
    // rendering the rack into an image.
    bool openOffscreen();
    void close() override;
    // Pumps the window's events, takes a zoom chosen meanwhile, then redraws
    // the whole rack when more than 40 ms passed since the last redraw (or
    // the tick counter wrapped).
    void idle() override;

    // ---- the editor's size (user-interface thread) ----
    // The zoom the editor shows, or opens at when closed, in percent;
    // getRect answers the editor's size at it.
    int zoom() const override { return zoom_; }
    // Gives the editor the step nearest to percent and remembers it in the
    // settings file. While open: asks the host to resize its window (the
    // size-window request with the new width and height) and, when the host
    // agrees, resizes the editor's own window and draws it anew. A host that
    // refuses leaves the editor at its size, working as before; the choice
    // then holds from the next opening. True when the editor shows the zoom
    // (or will open at it).
    bool setZoom(int percent) { return applyZoom(nearestZoomStep(percent), true); }
    // The same without remembering the choice (tools and tests).
    bool showZoom(int percent) { return applyZoom(nearestZoomStep(percent), false); }
    // The zoom chosen in the menu, taken at the next idle.
    void requestZoom(int percent) override { pendingZoom_ = nearestZoomStep(percent); }
    // The settings file that remembers the zoom (by default the one beside
    // the library): the zoom it holds is read at once and taken while the
    // editor is closed.
    void setSettingsPath(const std::string& path);
    const std::string& settingsPath() const { return settingsPath_; }

    void valueChanged(CDrawContext* context, CControl* control) override;
    long controlModifierClicked(CDrawContext*, CControl*, long) override { return 0; }

    // Any thread (the plug-in calls it for every parameter write): the value
    // holder of index takes the plug-in's stored value. Ignored while closed
    // and for the screen entry.
    void setParameter(vst::Int32 index, float value) override;

    // ---- user-interface thread, for tools and tests ----
    bool isOpen() const { return opened_.load(); }
    CScreen* screen() const { return screen_; }
    // The value holder of entry index while open (null otherwise).
    CControl* control(int index) const;
    std::uint32_t lastRedrawTime() const { return lastRedraw_; }
    // Counts full redraws done by idle, for tests of the redraw rule.
    unsigned idleRedraws() const { return idleRedraws_; }

private:
    bool build(void* window, bool offscreen);
    // The step the system's display scale gives (parent: the window the
    // editor opens in, or null), 0 when it gives none.
    static int systemZoom(void* parent);
    void setRectFor(int percent);
    // Takes the zoom; save: it is the user's choice, to remember.
    bool applyZoom(int percent, bool save);

    EditorOwner* owner_;
    CScreen* screen_ = nullptr;
    ParamRecord* entries_;
    int entryCount_ = kNumEntries;
    std::uint32_t lastRedraw_ = 0;
    int designWidth_ = 855, designHeight_ = 550;  // the editor at 100 %
    int zoom_ = kDefaultZoom;
    int savedZoom_ = 0;    // remembered in the settings file, 0 none
    int pendingZoom_ = 0;  // to take at the next idle, 0 none
    bool pendingSave_ = true;
    std::string settingsPath_;
    // GDI+ on Windows: started before the first image, shut down after the
    // last.
    gfx::GraphicsSession graphics_;
    std::unique_ptr<CBitmap> background_;
    std::atomic<bool> opened_{false};
    // Parameter writers inside setParameter; close waits for them to leave.
    std::atomic<int> writers_{0};
    CControl* controls_[kNumEntries] = {};
    int alias_[kNumEntries] = {};  // entry of "_" + name, or -1
    std::vector<std::unique_ptr<CBitmap>> controlImages_;
    unsigned idleRedraws_ = 0;
};
