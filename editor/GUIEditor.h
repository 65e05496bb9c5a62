// The plug-in's editor: one invisible value-holding knob per parameter and
// the rack screen over the whole 855 x 550 window. Host changes of a
// parameter reach the value holders from any thread; edits on the screen go
// back to the plug-in as automated parameter writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/EditorOwner.h"
#include "core/ParamLayout.h"
#include "kit/AEffGUIEditor.h"
#include "kit/CControlListener.h"
#include "kit/Graphics.h"

class CScreen;
class CControl;

class GUIEditor : public AEffGUIEditor, public CControlListener {
public:
    // Thread that builds the plug-in: the editor of effect, which it reaches
    // through owner.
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
    // Pumps the window's events, then redraws the whole rack when more than
    // 40 ms passed since the last redraw (or the tick counter wrapped).
    void idle() override;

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

    EditorOwner* owner_;
    CScreen* screen_ = nullptr;
    ParamRecord* entries_;
    int entryCount_ = kNumEntries;
    std::uint32_t lastRedraw_ = 0;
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
