#pragma once
// What the trim range control tells its owner about drags. Every method is optional.
class RangeClipper;

class RangeClipperDelegate {
 public:
  virtual ~RangeClipperDelegate() = default;
  // A drag of a thumb or of the band begins (before its first move).
  virtual void trimControlWillChangeValue(RangeClipper& /*control*/) {}
  // After each move step of a drag; the ends in seconds.
  virtual void didChangeLeftValue(RangeClipper& /*control*/, double /*left*/, double /*right*/) {}
  // A drag ended: left thumb (true, false), band (true, false), current thumb (false, false),
  // right thumb (false, true).
  virtual void trimControlDidChangeValue(RangeClipper& /*control*/, bool /*playLeft*/, bool /*playRight*/) {}
};
