#pragma once
// What the skip-interval chooser tells its owner (the skip button) on every step.
class AdjustViewController;

class AdjustViewControllerDelegate {
 public:
  virtual ~AdjustViewControllerDelegate() = default;
  virtual void secondsDidChange(AdjustViewController& controller, long seconds) = 0;
};
