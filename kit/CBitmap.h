// A picture for the kit's views: a 32-bit premultiplied ARGB Cairo image
// surface, decoded from a "PNG" resource of the plug-in or made empty.
// User-interface thread.
#pragma once

#include <cairo.h>

#include <cstddef>

#include "kit/CDrawContext.h"
#include "kit/KitTypes.h"

class CBitmap {
public:
    // User-interface thread. Decodes the "PNG" resource resourceId; when the
    // resource is missing or does not decode, the bitmap is empty
    // (isLoaded() false, size 0 x 0) and draws nothing.
    explicit CBitmap(int resourceId);
    // A fully transparent bitmap of the given size.
    CBitmap(int width, int height);
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    bool isLoaded() const { return surface_ != nullptr; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getResourceId() const { return resourceId_; }
    cairo_surface_t* surface() const { return surface_; }

    // Copies the part of the bitmap that starts at source into dest,
    // replacing what was there (alpha included).
    void draw(CDrawContext* context, const CRect& dest, CPoint source = {}) const;
    // The same part blended over what is there (per-pixel alpha).
    void drawTransparent(CDrawContext* context, const CRect& dest, CPoint source = {}) const;

    // Decodes PNG bytes into a new ARGB32 surface, or null. The caller owns
    // the result (cairo_surface_destroy).
    static cairo_surface_t* decodePng(const unsigned char* data, std::size_t size);

private:
    void blit(cairo_t* cr, const CRect& dest, CPoint source, cairo_operator_t op) const;

    int resourceId_ = 0;
    int width_ = 0;
    int height_ = 0;
    cairo_surface_t* surface_ = nullptr;
};
