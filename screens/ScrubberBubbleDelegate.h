#pragma once
// What the value bubble asks of the slider that carries it.
#include "platform/uikit/UIColor.h"

class ScrubberBubbleDelegate {
 public:
  virtual ~ScrubberBubbleDelegate() = default;
  // The slider's position on its track, 0 at the minimum and 1 at the maximum.
  virtual double currentValueOffset() const = 0;
  // The bubble's colour changed along the track; the opaque form of the colour now shown.
  virtual void colorDidUpdate(const UIColor& opaqueColor) = 0;
};
