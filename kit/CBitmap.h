// A picture for the kit's views, decoded from a "PNG" resource of the plug-in
// or made empty (see kit/Graphics.h for the pixel layout and units). A
// picture may come in two sizes: resource id at one pixel per unit and
// resource id + kDoubleSizeResources drawn at twice the size, for editors
// shown larger than 100 %. User-interface thread.
#pragma once

#include <memory>

#include "kit/CDrawContext.h"
#include "kit/Graphics.h"
#include "kit/KitTypes.h"

// The resource id of a picture's double-size version is its own id plus this.
constexpr int kDoubleSizeResources = 2000;

class CBitmap {
public:
    // User-interface thread. Decodes the "PNG" resource resourceId; when the
    // resource is missing or does not decode, the bitmap is empty
    // (isLoaded() false, size 0 x 0) and draws nothing.
    explicit CBitmap(int resourceId);
    // The version of the picture for surfaces of the scale: above 1 the
    // double-size one when the plug-in has it, else the plain one.
    CBitmap(int resourceId, double forScale);
    // A fully transparent bitmap of the given size.
    CBitmap(int width, int height);
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    bool isLoaded() const { return image_ != nullptr; }
    // Size in units (the plain picture's pixels).
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getResourceId() const { return resourceId_; }
    // Pixels per unit of the picture decoded: 1, or 2 for the double size.
    int getScale() const { return image_ ? image_->scale() : 1; }
    // The decoded picture (null when not loaded).
    const gfx::Image* image() const { return image_.get(); }
    // The same in the drawing backend's own type (null when not loaded).
    gfx::NativeImage surface() const { return image_ ? image_->native() : nullptr; }

    // Copies the part of the bitmap that starts at source into dest,
    // replacing what was there (alpha included).
    void draw(CDrawContext* context, const CRect& dest, CPoint source = {}) const;
    // The same part blended over what is there (per-pixel alpha).
    void drawTransparent(CDrawContext* context, const CRect& dest, CPoint source = {}) const;

private:
    int resourceId_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<gfx::Image> image_;
};
