#pragma once

class MergeViewController;

class MergeViewControllerDelegate {
 public:
  virtual ~MergeViewControllerDelegate() = default;
  // Once, after the merge button was tapped and the popover has gone; the items are in the order
  // of joining.
  virtual void mergeViewControllerDidDone(MergeViewController& controller) = 0;
};
