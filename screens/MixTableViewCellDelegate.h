#pragma once

class MixTableViewCell;

class MixTableViewCellDelegate {
 public:
  virtual ~MixTableViewCellDelegate() = default;
  // Every change of the row's volume stepper, with its new value (10 to 100).
  virtual void volumeDidChange(MixTableViewCell& /*cell*/, double /*value*/) {}
};
