#pragma once
// The application's named images, drawn by code instead of read from files: symbols are glyphs
// of the Material Design icon font (through Pango, so they stay sharp at any scale) picked by a
// name table; pictures (the logo, launch image, artwork and covers) are drawn here.
//
// Symbol images are templates (they take the tint of the view showing them); pictures keep
// their colours. Main thread only (Pango).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"

class InterfaceImages {
 public:
  // The image for a name the application uses, or null for an unknown name.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  // Every symbol name in the table (tests draw each one).
  static std::vector<std::string> symbolNames();
  // Pictures and control shapes (thumbs, tracks, patterns), drawn by the project.
  static std::vector<std::string> pictureNames();
  // Installs imageNamed as the source UIImage::imageNamed falls back on.
  static void install();
  // Paints the logo into `size` (also the window and .desktop icon).
  static void drawLogo(cairo_t* cr, CGSize size);
  // The logo as PNG bytes of `pixels` × `pixels` (the desktop icon); empty on failure.
  static std::vector<uint8_t> logoPng(int pixels);
};
