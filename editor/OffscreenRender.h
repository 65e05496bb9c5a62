// Rendering the editor into an image without any window system: for tests,
// for the snapshot tool and for pictures of the rack.
#pragma once

#include <cstdint>

#include "kit/Graphics.h"

namespace vst {
class AudioEffect;
}
class GUIEditor;
class CScreen;

// The plug-in's own editor opened off-screen, on a clock of its own that
// moves 41 ms per frame, so every frame runs one animation step; zoom: its
// size in percent (a step from 100 to 200; 0 keeps the editor's own),
// remembered nowhere. Closes the editor again when destroyed, at the zoom it
// had before. User-interface thread.
class OffscreenEditor {
public:
    explicit OffscreenEditor(vst::AudioEffect* plugin, int zoom = 0);
    ~OffscreenEditor();
    OffscreenEditor(const OffscreenEditor&) = delete;
    OffscreenEditor& operator=(const OffscreenEditor&) = delete;

    // False when the plug-in has no such editor or it is already open.
    bool ok() const { return editor_ != nullptr; }
    GUIEditor& editor() { return *editor_; }
    CScreen& screen();

    // Where the pointer is for the next frames (units: editor pixels at
    // 100 %); far outside the window unless set.
    void setPointer(int x, int y);
    // Advances the clock and draws one frame; the step after it moves cables,
    // the ghost, slides and the smoothed pointer.
    void drawFrame();
    // Draws n + 1 frames: the last picture shows the state after n steps.
    void settle(int steps);

    // The last frame: 0xAARRGGBB of the premultiplied image (opaque where
    // the panel is), at a pixel of the image (at 100 % a unit).
    std::uint32_t pixel(int x, int y) const;
    gfx::Surface& image() const;
    bool writePng(const char* path) const;

    // The fake clock's current tick (ms).
    std::uint32_t tick() const { return tick_; }

private:
    GUIEditor* editor_ = nullptr;
    std::uint32_t tick_ = 1000;
    int previousZoom_ = 0;
};

// User-interface thread. Opens the plug-in's editor off-screen at the zoom (0:
// the editor's own), draws the current state, letting cables swing for steps
// animation steps, writes the picture to path as PNG and closes the editor.
// False when the editor cannot be opened or the file cannot be written.
bool renderEditorToPng(vst::AudioEffect* plugin, const char* path, int steps = 0, int zoom = 0);
