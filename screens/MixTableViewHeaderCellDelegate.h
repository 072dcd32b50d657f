#pragma once

class MixTableViewHeaderCell;

class MixTableViewHeaderCellDelegate {
 public:
  virtual ~MixTableViewHeaderCellDelegate() = default;
  // Every change of the "Repeats" switch, with its new state.
  virtual void switchDidChange(MixTableViewHeaderCell& cell, bool isOn) = 0;
};
