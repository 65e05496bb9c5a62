// The editor base of a plug-in whose window is a kit frame: the rectangle the
// host asks for, the frame while open, the idle pump and the host's edit
// brackets.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/CFrame.h"
#include "kit/Graphics.h"
#include "vst/AudioEffect.h"

class AEffGUIEditor : public vst::AEffEditor {
public:
    // Thread that builds the plug-in. Starts the system's component services
    // (OLE on Windows) and records the current tick.
    explicit AEffGUIEditor(vst::AudioEffect* effect);
    ~AEffGUIEditor() override;

    // ---- user-interface thread ----
    bool getRect(vst::ERect** rect) override;
    bool open(void* window) override;
    void close() override;
    // Pumps the frame's window events unless an idle pass is already running.
    void idle() override;
    // Stores the knob mode for every knob of the process (2 = linear).
    bool setKnobMode(vst::Int32 mode) override;
    // A key the host passes on (effEditKeyDown): Escape goes to the frame's
    // views; true when one took it.
    bool onKeyDown(vst::Int32 character, vst::IntPtr virtualKey, float modifiers) override;
    static int getKnobMode();

    // The host's automation brackets for parameter index.
    void beginEdit(long index);
    void endEdit(long index);
    // Asks the host to give the editor's window width x height pixels; true
    // when it did. The effect's size-window request; a format whose host
    // resizes its window another way overrides it.
    virtual bool askHostToResize(int width, int height);
    // One pass of the frame's idle work (window events).
    void doIdleStuff();

    CFrame* getFrame() const { return frame_; }

    // Milliseconds of the editor's clock: the monotonic tick unless a test
    // gave another source.
    std::uint32_t ticks() const;
    void setTickSource(std::function<std::uint32_t()> source) { tickSource_ = std::move(source); }

protected:
    gfx::ComponentSession components_;  // first in, last out
    vst::ERect rect_{};
    CFrame* frame_ = nullptr;
    std::uint32_t lastTicks_ = 0;
    bool inIdleStuff_ = false;
    std::function<std::uint32_t()> tickSource_;
};
