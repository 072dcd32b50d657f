#pragma once
// The environment a controller is laid out for: size classes and whether a firm press (here: a
// long press) can start a preview. Controllers inherit it from their parent or presenter; the
// process-wide default is settable so tests and the window host can describe the "device".
#include "platform/uikit/CGGeometry.h"

enum class UIUserInterfaceSizeClass { Unspecified, Compact, Regular };
enum class UIForceTouchCapability { Unknown, Unavailable, Available };

struct UITraitCollection {
  UIUserInterfaceSizeClass horizontalSizeClass = UIUserInterfaceSizeClass::Regular;
  UIUserInterfaceSizeClass verticalSizeClass = UIUserInterfaceSizeClass::Regular;
  UIForceTouchCapability forceTouchCapability = UIForceTouchCapability::Available;
  CGFloat displayScale = 1;

  bool operator==(const UITraitCollection&) const = default;

  // Whether the environment can tell force-touch capability at all (it always can here).
  bool respondsToForceTouchCapability() const { return true; }

  // The traits of controllers that have no parent or presenter (the window's root).
  static UITraitCollection& current() {
    static UITraitCollection traits;
    return traits;
  }
};
