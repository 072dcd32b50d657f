#pragma once
class SwitchCell;

// Takes over a SwitchCell's reaction to the user's toggles. Each answers whether it is implemented:
// the default (false) leaves the toggle to the cell, which then writes its user default.
class SwitchCellDelegate {
 public:
  virtual ~SwitchCellDelegate() = default;
  virtual bool switchCellOn(SwitchCell& /*cell*/) { return false; }
  virtual bool switchCellOff(SwitchCell& /*cell*/) { return false; }
};
