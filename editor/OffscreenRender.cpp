/*
 * Opens a plug-in's editor without a window, feeds it a private clock and reads back the picture
 * it drew. The constructor sets editor_ only once opening has succeeded, so the destructor has
 * nothing to undo after a failure. The accessors and drawing calls dereference editor_, so ok()
 * must be true before they are used.
 */
#include "editor/OffscreenRender.h"

#include "editor/CScreen.h"
#include "editor/GUIEditor.h"
#include "kit/CFrame.h"
#include "vst/AudioEffect.h"

namespace {
constexpr std::uint32_t kFrameTime = 41;  // ms: just over the animation interval
}

OffscreenEditor::OffscreenEditor(vst::AudioEffect* plugin, int zoom) {
    auto* editor = plugin ? dynamic_cast<GUIEditor*>(plugin->getEditor()) : nullptr;
    if (!editor || editor->isOpen()) return;
    previousZoom_ = editor->zoom();
    if (zoom > 0) editor->showZoom(zoom);
    editor->setTickSource([this] { return tick_; });
    if (!editor->openOffscreen()) {
        editor->setTickSource(nullptr);
        editor->showZoom(previousZoom_);
        return;
    }
    editor_ = editor;
}

OffscreenEditor::~OffscreenEditor() {
    if (!editor_) return;
    // The editor closes while its clock still works. The tick source captures this object, so it
    // has to be removed before the object is gone.
    editor_->close();
    editor_->setTickSource(nullptr);
    if (editor_->zoom() != previousZoom_) editor_->showZoom(previousZoom_);
}

CScreen& OffscreenEditor::screen() { return *editor_->screen(); }

void OffscreenEditor::setPointer(int x, int y) { editor_->getFrame()->setPointer({x, y}); }

void OffscreenEditor::drawFrame() {
    tick_ += kFrameTime;
    editor_->getFrame()->drawNow();
}

void OffscreenEditor::settle(int steps) {
    for (int i = 0; i <= steps; ++i) drawFrame();
}

gfx::Surface& OffscreenEditor::image() const { return editor_->getFrame()->image(); }

std::uint32_t OffscreenEditor::pixel(int x, int y) const {
    gfx::Surface& s = image();
    if (x < 0 || y < 0 || x >= s.pixelWidth() || y >= s.pixelHeight()) return 0;
    const gfx::Surface::Pixels pixels(s);
    return pixels.at(x, y);
}

bool OffscreenEditor::writePng(const char* path) const { return image().writePng(path); }

bool renderEditorToPng(vst::AudioEffect* plugin, const char* path, int steps, int zoom) {
    OffscreenEditor r(plugin, zoom);
    if (!r.ok()) return false;
    // A negative count would draw no frame at all; as 0 it still draws one.
    r.settle(steps < 0 ? 0 : steps);
    return r.writePng(path);
}
