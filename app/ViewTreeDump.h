#pragma once
// The view tree of the application's windows as text, for the window program tests: they find the
// controls a user would click by kind and text instead of by guessed pixels. One line per shown
// view, indented by depth: its class, its frame in window-system units (what xdotool uses) and
// what it says: a label's, field's or button's text, a button's or image view's image name, a bar
// item's title (item="..."), a slider's value, range and thumb centre, a segmented control's
// segments. A table's open swipe actions, which are drawn rather than views, follow as
// "RowAction" lines.
//
// Main thread only.
#include <string>

#include "platform/uikit/CGGeometry.h"

namespace ViewTreeDump {
// The shown windows' trees; `unitsPerPoint` converts points to window-system units.
std::string describe(CGFloat unitsPerPoint);
}  // namespace ViewTreeDump
