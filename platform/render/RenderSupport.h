#pragma once
// Small drawing helpers shared by the painters of the view tree (internal to platform/render).
#include <cairo.h>

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"

namespace render {

// The colours of the light appearance used where neither the view nor the theme gives one.
namespace colors {
inline UIColor label() { return {0, 0, 0, 1}; }
inline UIColor secondaryLabel() { return {60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6}; }
inline UIColor tertiaryLabel() { return {60 / 255.0, 60 / 255.0, 67 / 255.0, 0.3}; }
inline UIColor separator() { return {60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29}; }
inline UIColor groupedBackground() { return {242 / 255.0, 242 / 255.0, 247 / 255.0, 1}; }
inline UIColor lightFill() { return {229 / 255.0, 229 / 255.0, 234 / 255.0, 1}; }
inline UIColor red() { return {1, 59 / 255.0, 48 / 255.0, 1}; }
inline UIColor green() { return {52 / 255.0, 199 / 255.0, 89 / 255.0, 1}; }
inline UIColor barBackground() { return {248 / 255.0, 248 / 255.0, 250 / 255.0, 0.97}; }
inline UIColor selectedRow() { return {209 / 255.0, 209 / 255.0, 214 / 255.0, 1}; }
}  // namespace colors

void setColor(cairo_t* cr, const UIColor& c, double alpha = 1);
void roundedRectPath(cairo_t* cr, CGRect r, double radius);
void fillRoundedRect(cairo_t* cr, CGRect r, double radius, const UIColor& c);
// A line of one device pixel (at `scale`) from a to b, snapped to the pixel grid.
void hairline(cairo_t* cr, CGPoint a, CGPoint b, const UIColor& c, double scale);
// A soft shadow of a rounded rectangle: `blur` points of blur, offset, colour (alpha included).
void shadow(cairo_t* cr, CGRect r, double radius, double blur, CGSize offset, const UIColor& c, double scale);
// Draws an image into `rect`; a template image (or `forceTemplate`) is painted in `tint`.
void drawImage(cairo_t* cr, const UIImage& image, CGRect rect, const UIColor* tint, double alpha = 1);
// A disclosure chevron, checkmark, or similar stroked glyphs of the standard looks.
void chevron(cairo_t* cr, CGPoint center, double width, double height, const UIColor& c, double lineWidth, bool pointsRight = true);
void checkmark(cairo_t* cr, CGRect r, const UIColor& c, double lineWidth);
// A colour made lighter towards white by `amount` (0...1), keeping alpha.
UIColor lighter(const UIColor& c, double amount);

}  // namespace render
