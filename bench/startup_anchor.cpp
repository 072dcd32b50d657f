// The anchor of bench_startup: the floor of the toolkit murmelio draws with. A minimal SDL2 window
// of murmelio's default size (1180 × 820) whose one frame Cairo fills and Pango writes a line of
// text into, handed to the window's surface the way murmelio's window host does on X11. It marks
// the frame like murmelio's MURMELIO_STARTUP_TRACE ("startup first-frame monotonic=... cpu=...")
// and then waits until it is ended.
#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "startup_anchor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("Anchor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1180, 820,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!target) {
    std::fprintf(stderr, "startup_anchor: %s\n", SDL_GetError());
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, target->w, target->h);
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), target->w,
                                                          target->h, 32, cairo_image_surface_get_stride(surface),
                                                          SDL_PIXELFORMAT_RGB888);
  SDL_ShowWindow(window);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Inter, DejaVu Sans 17");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Recordings", -1);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 20, 20);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  SDL_BlitSurface(frame, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(window);

  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr, "startup first-frame monotonic=%.6f cpu=%.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9,
               cpu);
  std::fflush(stderr);
  pause();  // ended by the benchmark's signal
  return 0;
}
