#pragma once
// The view tree of the application's windows as text, for the window program tests: they find the
// controls a user would click by kind and text instead of by guessed pixels. One line per drawn
// view (UIView::isDrawn, as the drawing has it: a view fading out is listed until it is gone, one
// fading in once it shows), indented by depth: its class (one word: a class of an unnamed namespace
// without it), its frame in window-system units (what xdotool uses), the word "inert" when no click
// inside that frame reaches the view (it or a superview takes no clicks, UIView::takesClicks, or
// the frame lies outside a superview's bounds, as the hit test has it: such a click goes to what
// lies beneath), and what it says: a label's, field's or button's text, a button's or image view's
// image name, a bar item's title (item="..."), a slider's value, range and thumb centre, a
// segmented control's segments, a field's placeholder (a secure field says only "secure", never
// what it holds), a date picker's chosen row and value (date= seconds since 1970, duration=
// seconds). What is drawn rather than made of views follows as the last children of the view that
// draws it: a table's open swipe actions ("RowAction"), an alert's or sheet's title, message and
// buttons ("AlertTitle", "AlertMessage", "AlertAction" with
// cancel/destructive/preferred/focused/disabled), a date picker's rows ("PickerRow" with
// row=-2..2); the edit menu ("EditMenu" and its "MenuItem"s) closes its window's tree.
//
// Main thread only.
#include <string>

#include "platform/uikit/CGGeometry.h"

namespace ViewTreeDump {
// The shown windows' trees; `unitsPerPoint` converts points to window-system units.
std::string describe(CGFloat unitsPerPoint);
}  // namespace ViewTreeDump
