/*
 * Sets a layer's model value and animates that key from the shown or given start value to it.
 */
#include "screens/LayerAnimation.h"

void animateKey(CALayer& layer, const std::string& keyPath, std::optional<CAValue> fromValue, const CAValue& toValue,
                const std::function<void(CABasicAnimation&)>& customize) {
  if (!fromValue) fromValue = layer.presentationLayer()->valueForKeyPath(keyPath);
  // Setting the model value keeps the layer at toValue once the animation is removed.
  layer.setValueForKeyPath(keyPath, toValue);
  auto animation = CABasicAnimation::animationWithKeyPath(keyPath);
  animation->setFromValue(fromValue);
  animation->setToValue(toValue);
  if (customize) customize(*animation);
  layer.addAnimation(animation, keyPath);
}
