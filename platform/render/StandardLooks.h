#pragma once
// The standard looks of the UI stand-in's views (internal to platform/render). Each painter draws
// the parts of a view that are not subviews of their own: the track and knob of a switch, a
// cell's accessory and separator, a bar's background, an alert's card. Metrics follow the
// project's look sheet; colours come from the view (tint, its own colours), else the defaults.
#include <cairo.h>

#include "platform/uikit/CGGeometry.h"

class UIView;

namespace render {

struct DrawState {
  double scale = 1;  // device pixels per point
};

// The extra opacity of a control's look: 35 % when disabled, a pressed system button lighter.
double lookAlpha(UIView& view);
// How far a plain table's section header is moved down to stay pinned at the table's top.
CGPoint pinnedOffset(UIView& view);
// Whether the look paints the view's background itself (a grouped cell's rounded card).
bool paintsOwnBackground(UIView& view);
// Draws the look of `view` below its subviews; false when the view has no standard look.
bool drawLookBelow(cairo_t* cr, UIView& view, const DrawState& state);
// Draws what goes above the subviews (separators, a text field's caret, section index).
void drawLookAbove(cairo_t* cr, UIView& view, const DrawState& state);
// Lays out the parts overlays own before drawing (alert text fields inside the alert's card).
void layoutOverlays(UIView& root);
// The edit menu when it is shown, in window coordinates.
void drawEditMenu(cairo_t* cr, const DrawState& state);
// The edited text field's caret blinks: the window host hides and shows it (shown unless told).
void setCaretShown(bool shown);
bool caretShown();
// Where the caret was last drawn, in device pixels (empty when none was).
CGRect caretPixels();

}  // namespace render
