/*
 * Makes zero-filled 32-bit ARGB pixel buffers, counts lock and unlock calls to decide when the
 * base address is handed out, and reads single pixels back. It also wraps a buffer's memory in a
 * Cairo drawing context. CGBitmapContextCreate copies the existing ARGB bytes into an RGB24 Cairo
 * surface, the caller draws through context(), and flush(), which the destructor also calls,
 * converts the surface back into the memory. The context owns its surface and Cairo context; the
 * memory stays the caller's and must outlive it.
 */
#include "platform/media/CVPixelBuffer.h"

#include <cairo.h>

#include <cstring>

int32_t CVPixelBufferCreate(int width, int height, uint32_t pixelFormat, CVPixelBufferRef* out) {
  // out is cleared before any check, so every failure leaves the caller with no buffer.
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  if (width < 1 || height < 1 || width > kCVPixelBufferMaxSide || height > kCVPixelBufferMaxSide ||
      pixelFormat != kCVPixelFormatType_32ARGB)
    return kCVReturnInvalidArgument;
  auto buffer = std::make_shared<CVPixelBuffer>();
  buffer->width = width;
  buffer->height = height;
  buffer->pixelFormat = pixelFormat;
  // Rows are packed with no padding: a 100 × 50 buffer has 400-byte rows and 20000 bytes.
  buffer->bytesPerRow = size_t(width) * 4;
  buffer->bytes.assign(buffer->bytesPerRow * size_t(height), 0);
  *out = std::move(buffer);
  return kCVReturnSuccess;
}

int32_t CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer) {
  if (!buffer) return kCVReturnInvalidArgument;
  // A counter rather than a lock: nested locks stack, and the base address stays available until
  // every lock is undone.
  ++buffer->lockCount;
  return kCVReturnSuccess;
}

int32_t CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer) {
  // An unlock with no lock outstanding is refused, so the count never goes below zero.
  if (!buffer || buffer->lockCount == 0) return kCVReturnInvalidArgument;
  --buffer->lockCount;
  return kCVReturnSuccess;
}

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) {
  return buffer && buffer->lockCount > 0 ? buffer->bytes.data() : nullptr;
}

size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) { return buffer ? buffer->bytesPerRow : 0; }

uint32_t CVPixelBufferGetARGB(const CVPixelBufferRef& buffer, int x, int y) {
  if (!buffer || x < 0 || y < 0 || x >= buffer->width || y >= buffer->height) return 0;
  const uint8_t* p = buffer->bytes.data() + size_t(y) * buffer->bytesPerRow + size_t(x) * 4;
  // Reads the bytes whether or not the buffer is locked; bytes FF 10 20 30 give 0xFF102030.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

CGBitmapContext::CGBitmapContext(void* data, int width, int height, size_t bytesPerRow, cairo_surface_t* surface,
                                 cairo_t* cr)
    : data_(static_cast<uint8_t*>(data)),
      width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      surface_(surface),
      cr_(cr),
      context_(cr, CGSizeMake(width, height), 1) {}

CGBitmapContext::~CGBitmapContext() {
  // Flushing comes before teardown so that the drawing reaches the memory. The Cairo context goes
  // before the surface it draws on.
  flush();
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void CGBitmapContext::flush() {
  // Cairo keeps RGB24 pixels as native 32-bit words (0x00RRGGBB); the buffer wants the bytes
  // A, R, G, B in memory. The skipped first byte is written as 0xFF (opaque).
  cairo_surface_flush(surface_);
  const uint8_t* src = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Rows are read at Cairo's stride and written at the buffer's bytesPerRow, which may differ. The
  // pixel word 0x00112233 becomes the bytes FF 11 22 33.
  for (int y = 0; y < height_; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * stride);
    uint8_t* out = data_ + size_t(y) * bytesPerRow_;
    for (int x = 0; x < width_; ++x) {
      const uint32_t v = row[x];
      out[4 * x] = 0xFF;
      out[4 * x + 1] = uint8_t(v >> 16);
      out[4 * x + 2] = uint8_t(v >> 8);
      out[4 * x + 3] = uint8_t(v);
    }
  }
}

std::unique_ptr<CGBitmapContext> CGBitmapContextCreate(void* data, int width, int height, int bitsPerComponent,
                                                       size_t bytesPerRow, uint32_t bitmapInfo) {
  // Rows must hold at least width × 4 bytes; longer rows are allowed and their extra bytes are
  // left untouched.
  if (!data || width < 1 || height < 1 || bitsPerComponent != 8 || bytesPerRow < size_t(width) * 4 ||
      bitmapInfo != kCGImageAlphaNoneSkipFirst)
    return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo reports a failed surface through its status, not through a null pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Start from the pixels already in the memory (the caller may draw over a prepared picture).
  uint8_t* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
    const uint8_t* p = in + size_t(y) * bytesPerRow;
    for (int x = 0; x < width; ++x)
      row[x] = uint32_t(p[4 * x + 1]) << 16 | uint32_t(p[4 * x + 2]) << 8 | p[4 * x + 3];
  }
  // Tells Cairo its pixels were changed outside its own drawing.
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  return std::unique_ptr<CGBitmapContext>(new CGBitmapContext(data, width, height, bytesPerRow, surface, cr));
}
