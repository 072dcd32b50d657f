#pragma once
// Solves the active constraints of a view tree into frames.
//
// Views are solved top-down: for every view P, the constraints whose target is a child of P are
// solved together in P's bounds coordinates, then P's children are solved in turn, so that a
// child sees its parent's final size. A constraint's target is its first item, unless the first
// item is an ancestor of the second (then the relation is turned around).
//
// Per child and axis the solver collects facts about four attributes (low edge, high edge, centre,
// size), highest priority first; two facts fix an axis, further ones are dropped (a lower priority
// loses to a higher one). An inequality is satisfied as it stands or, when it is violated, becomes
// an equality at its own priority. A view's intrinsic size is a fact at its compression-resistance
// priority. An axis that stays under-determined keeps its current position or size.
//
// A tree is solved again only after something the solver reads changed: constraints (added,
// removed, edited), the tree's shape, intrinsic sizes that decide a frame, margins and safe areas,
// the direction, and the frames of the views the solver has read (the views mark those). Drawing or hit testing, which
// ask for layout many times a frame, then cost nothing.
//
// Main thread only.
class UIView;

struct LayoutSolver {
  // Returns whether any frame changed.
  static bool solve(UIView& root);
  // Something the solver reads changed: every tree is solved again at its next layout.
  static void inputsChanged();
  // The natural size of `view` may have changed. Its tree is solved again only when the new size
  // differs along an axis where the last solve let it decide the frame (looked at the next solve).
  static void intrinsicSizeChanged(UIView& view);
  // How many times a tree was solved (not only looked at) since the process started: tests tell
  // a layout that solved from one that found nothing to do.
  static unsigned long solveCount();
};
