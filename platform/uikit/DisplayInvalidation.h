#pragma once
// One process-wide "something on screen changed" flag. Every change that can alter what a view
// tree looks like (geometry, tree, colours, text, control state, a running animation) raises it;
// the window host redraws only while it is raised and lowers it after drawing, so an idle window
// draws nothing.
//
// Raised from any thread (progress values may be set off the main thread); read on the main thread.
class DisplayInvalidation {
 public:
  static void invalidate();
  static bool pending();
  static void clear();
  // How often the flag was raised since the process started (tests tell "changed" from "not").
  static unsigned long count();
};
