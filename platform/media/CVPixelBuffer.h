#pragma once
// Pixel buffers for the video side of the asset writer, and a bitmap context that draws into one.
//
// A pixel buffer holds 32-bit pixels in ARGB byte order (alpha, red, green, blue in memory), rows
// top-down, every byte zero (opaque black once alpha is skipped) when it is made. A bitmap context
// over a buffer's memory draws with Cairo (y down, origin top-left, like every context here) on a
// surface of its own and copies the result into the buffer in ARGB byte order when it is released,
// so a colour drawn is the colour stored whatever the machine's byte order.
//
// Threads: a buffer and its context belong to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/UIGraphics.h"

typedef struct _cairo_surface cairo_surface_t;

enum : uint32_t { kCVPixelFormatType_32ARGB = 0x00000020 };
enum : int32_t { kCVReturnSuccess = 0, kCVReturnInvalidArgument = -6661 };

class CVPixelBuffer {
 public:
  int width = 0;
  int height = 0;
  uint32_t pixelFormat = kCVPixelFormatType_32ARGB;
  size_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
  int lockCount = 0;
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

// The longest side a buffer may have, in pixels.
inline constexpr int kCVPixelBufferMaxSide = 8192;

// Only 32-bit ARGB is made; an invalid size or format gives kCVReturnInvalidArgument and no buffer.
int32_t CVPixelBufferCreate(int width, int height, uint32_t pixelFormat, CVPixelBufferRef* out);
int32_t CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer);
int32_t CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer);
// Null while the buffer is not locked.
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
// The (alpha, red, green, blue) bytes of one pixel; 0 outside the buffer.
uint32_t CVPixelBufferGetARGB(const CVPixelBufferRef& buffer, int x, int y);

enum CGImageAlphaInfo : uint32_t { kCGImageAlphaNoneSkipFirst = 6 };

// A bitmap context over `data` (8 bits per component, 4 bytes per pixel, skipped first byte). Made
// by CGBitmapContextCreate; the drawing reaches `data` when the context is released.
class CGBitmapContext {
 public:
  ~CGBitmapContext();
  CGBitmapContext(const CGBitmapContext&) = delete;
  CGBitmapContext& operator=(const CGBitmapContext&) = delete;
  CGContextRef context() { return &context_; }
  // Copies what was drawn so far into the memory the context was made over.
  void flush();

 private:
  friend std::unique_ptr<CGBitmapContext> CGBitmapContextCreate(void*, int, int, int, size_t, uint32_t);
  CGBitmapContext(void* data, int width, int height, size_t bytesPerRow, cairo_surface_t* surface, cairo_t* cr);
  uint8_t* data_;
  int width_, height_;
  size_t bytesPerRow_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  CGContext context_;
};

// Null for null data, a size below 1, a component size other than 8, rows shorter than width × 4
// or another alpha layout. The context starts from the pixels already in `data`.
std::unique_ptr<CGBitmapContext> CGBitmapContextCreate(void* data, int width, int height, int bitsPerComponent,
                                                       size_t bytesPerRow, uint32_t bitmapInfo);
