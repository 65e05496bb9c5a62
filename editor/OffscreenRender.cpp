#include "editor/OffscreenRender.h"

#include "editor/CScreen.h"
#include "editor/GUIEditor.h"
#include "kit/CFrame.h"
#include "shell/SynthCore.h"

namespace {
constexpr std::uint32_t kFrameTime = 41;  // ms: just over the animation interval
}

OffscreenEditor::OffscreenEditor(SynthCore* plugin) {
    auto* editor = plugin ? dynamic_cast<GUIEditor*>(plugin->getEditor()) : nullptr;
    if (!editor || editor->isOpen()) return;
    editor->setTickSource([this] { return tick_; });
    if (!editor->openOffscreen()) {
        editor->setTickSource(nullptr);
        return;
    }
    editor_ = editor;
}

OffscreenEditor::~OffscreenEditor() {
    if (!editor_) return;
    editor_->close();
    editor_->setTickSource(nullptr);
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

cairo_surface_t* OffscreenEditor::image() const { return editor_->getFrame()->surface(); }

std::uint32_t OffscreenEditor::pixel(int x, int y) const {
    cairo_surface_t* s = image();
    cairo_surface_flush(s);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

bool OffscreenEditor::writePng(const char* path) const {
    return cairo_surface_write_to_png(image(), path) == CAIRO_STATUS_SUCCESS;
}

bool renderEditorToPng(SynthCore* plugin, const char* path, int steps) {
    OffscreenEditor r(plugin);
    if (!r.ok()) return false;
    r.settle(steps < 0 ? 0 : steps);
    return r.writePng(path);
}
