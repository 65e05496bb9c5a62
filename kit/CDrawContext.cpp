#include "kit/CDrawContext.h"

CDrawContext::CDrawContext(cairo_surface_t* target) : target_(target), cr_(cairo_create(target)) {}

CDrawContext::~CDrawContext() { cairo_destroy(cr_); }

int CDrawContext::width() const { return cairo_image_surface_get_width(target_); }

int CDrawContext::height() const { return cairo_image_surface_get_height(target_); }
