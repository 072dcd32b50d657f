#pragma once
// What the drawing benchmarks draw a window into: an ARGB image surface of w × h points at
// `scale` pixels a point, and its context.
#include <cairo.h>

struct RenderSurface {
  RenderSurface(double w, double h, double scale)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * scale), int(h * scale))),
        cr(cairo_create(surface)) {}
  RenderSurface(const RenderSurface&) = delete;
  RenderSurface& operator=(const RenderSurface&) = delete;
  ~RenderSurface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};
