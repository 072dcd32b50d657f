#pragma once
// Draws view trees with Cairo: the whole window (its views and what is presented over them) for
// the window host, PNG snapshots, and single views or layers into images.
//
// Coordinates are points; `scale` is device pixels per point (HiDPI). Drawing walks the retained
// tree in order: background, shadow, the view's standard look (label, image, control, bar, cell,
// overlay chrome), its drawRect, its sublayers, its subviews (clipped when the layer masks to
// bounds) and its border, composed with its alpha and transform.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"

typedef struct _cairo cairo_t;
class UIView;
class UIWindow;
class CALayer;

class ViewRenderer {
 public:
  // Lays out the window, then draws its whole tree and its overlays (the edit menu) into `cr`,
  // whose user space is device pixels; the window's points are scaled by `scale`.
  static void renderWindow(cairo_t* cr, UIWindow& window, double scale);
  // Like renderWindow, into a surface that still holds the previous frame: draws only the areas
  // that changed since then (see DisplayDamage), or everything when `whole`, an animation runs or
  // the edit menu shows. Returns the rectangles drawn in device pixels (none: nothing changed).
  // Every frame knows where each view is (ViewMarks::drawnArea): a frame drawn only in part
  // measures again only the trees that changed or moved since they were measured.
  static std::vector<CGRect> renderWindowChanges(cairo_t* cr, UIWindow& window, double scale, bool whole);
  // How many views the last frame measured.
  static unsigned long viewsMeasuredInLastFrame();
  // Renders the window to a PNG of (size × scale) pixels; false (and one log line) on failure.
  static bool writeSnapshot(UIWindow& window, const std::string& pngPath, double scale);

  // Whether anything that can change the picture happened since the last clear (tree, geometry,
  // colours, text, control state, running animations).
  static bool needsRedraw();
  static void clearNeedsRedraw();

  // Draws one view and its subtree with its bounds' origin at the current point of `cr` (user
  // space in points), ignoring the view's own position.
  static void renderView(cairo_t* cr, UIView& view, double scale);
  // An image of a view as it looks now (its bounds' size at `scale`; 0 = the main screen's).
  static std::shared_ptr<UIImage> imageOfView(UIView& view, double scale = 0);
  static std::shared_ptr<UIImage> imageOfLayer(CALayer& layer, double scale = 0);

  // Makes drawing and layout agree: installs the Pango text measurer and the drawn interface
  // images. main() calls it once at start; tests that check geometry keep the deterministic
  // measurer by not calling it. Nothing of Pango is touched until text is first measured or
  // drawn: Pango starts threads, which must inherit the signal mask the hosts set up first.
  static void installDesktopServices();
};
