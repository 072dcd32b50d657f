#pragma once
// One step for the explicit layer animations of the screens' controls: set the layer's model value
// and animate the key from where it is shown now (or from a given value) to that value.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/CALayer.h"

// Sets `keyPath` of `layer` to `toValue`, then adds a basic animation of that key path under the
// key path's name, from `fromValue` or, when none is given, from the presentation's current value.
// `customize` (may be empty) sets the animation's duration and timing.
void animateKey(CALayer& layer, const std::string& keyPath, std::optional<CAValue> fromValue, const CAValue& toValue,
                const std::function<void(CABasicAnimation&)>& customize);
