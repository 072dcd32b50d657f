/*
 * Orientation masks are bit flags starting at bit 1; the combined masks are ORs of the single
 * ones. Also declares the two status bar styles.
 */
#pragma once
// Interface orientations and the masks controllers answer with.
enum UIInterfaceOrientationMask : unsigned {
  UIInterfaceOrientationMaskPortrait = 1 << 1,
  UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
  UIInterfaceOrientationMaskLandscapeRight = 1 << 3,
  UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
  // Landscape is 24 (8 | 16); All is 30.
  UIInterfaceOrientationMaskLandscape = (1 << 3) | (1 << 4),
  UIInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
  UIInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

enum class UIStatusBarStyle { Default = 0, LightContent = 1 };
