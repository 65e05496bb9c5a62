// A picture for the kit's views, decoded from a "PNG" resource of the plug-in
// or made empty (see kit/Graphics.h for the pixel layout). User-interface
// thread.
#pragma once

#include <memory>

#include "kit/CDrawContext.h"
#include "kit/Graphics.h"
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

    bool isLoaded() const { return image_ != nullptr; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getResourceId() const { return resourceId_; }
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
