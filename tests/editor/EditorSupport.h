// Helpers for the editor tests: an instance with its editor rendered
// off-screen, a rack cleared of modules and cables, and pictures composed
// from the artwork to compare rendered regions with.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "editor/CScreen.h"
#include "editor/GUIEditor.h"
#include "editor/Images.h"
#include "editor/OffscreenRender.h"
#include "support/Instance.h"

// Every slot EMPTY with its controls at 0, the mixer's jacks unplugged.
inline void clearRack(Tessarine& t) {
    for (int p = 0; p < kNumSlots * kSlotParams; ++p) t.setParameter(p, 0.0f);
    for (int p = kOMJk1; p <= kOMJk3; ++p) t.setParameter(p, 0.0f);
}

inline std::uint32_t pixelAt(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

inline int channel(std::uint32_t p, int shift) { return (int)((p >> shift) & 0xFF); }
inline int alphaOf(std::uint32_t p) { return channel(p, 24); }

// A w x h picture: the panel image's rectangle at (panelX, panelY), then
// optionally a cell of another image blended over it, as the rack should
// show it.
class Composite {
public:
    Composite(int w, int h) : w_(w), h_(h), s_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Composite() { cairo_surface_destroy(s_); }
    Composite(const Composite&) = delete;
    Composite& operator=(const Composite&) = delete;

    void put(const CBitmap& image, int sx, int sy, bool blend = true) {
        cairo_t* cr = cairo_create(s_);
        cairo_set_operator(cr, blend ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image.surface(), -sx, -sy);
        cairo_rectangle(cr, 0, 0, w_, h_);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    std::uint32_t at(int x, int y) const { return pixelAt(s_, x, y); }

    // Number of pixels that differ from the rendered picture at (x, y).
    int mismatches(OffscreenEditor& r, int x, int y) const {
        int n = 0;
        for (int j = 0; j < h_; ++j)
            for (int i = 0; i < w_; ++i)
                if (r.pixel(x + i, y + j) != at(i, j)) ++n;
        return n;
    }

private:
    int w_, h_;
    cairo_surface_t* s_;
};

// An instance whose rack is cleared, with its editor open off-screen.
class EditorRender : public ::testing::Test {
protected:
    void SetUp() override {
        clearRack(*instance);
        render = std::make_unique<OffscreenEditor>(instance.synth.get());
        ASSERT_TRUE(render->ok());
        panel = loadImage(kImagePanel);
    }
    void TearDown() override { render.reset(); }

    // Pixel checks need the artwork in the library.
    bool haveArtwork() { return render->screen().imagesComplete() && panel; }

    void set(const char* name, float v) {
        const int p = instance->findParameter(name);
        ASSERT_GE(p, 0) << name;
        instance->setParameter(p, v);
    }

    TestInstance instance;
    std::unique_ptr<OffscreenEditor> render;
    std::unique_ptr<CBitmap> panel;
};

#define REQUIRE_ARTWORK()                                                      \
    do {                                                                       \
        if (!haveArtwork()) GTEST_SKIP() << "the editor images are not built"; \
    } while (0)
