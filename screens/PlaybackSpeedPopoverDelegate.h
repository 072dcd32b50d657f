#pragma once
// What the speed chooser tells its presenter. Both messages are optional.
class PlaybackSpeedPopover;

class PlaybackSpeedPopoverDelegate {
 public:
  virtual ~PlaybackSpeedPopoverDelegate() = default;
  // The speed changed after the chooser was shown (a preset tapped or the slider moved).
  virtual void speedDidChange(PlaybackSpeedPopover& /*popover*/, float /*speed*/) {}
  // "OK" was tapped; sent once the chooser has gone, with its speed then.
  virtual void okButtonClick(PlaybackSpeedPopover& /*popover*/, float /*speed*/) {}
};
