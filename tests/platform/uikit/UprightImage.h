#pragma once
// An image as it is shown, for tests that compare its pixels.
#include <memory>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace testsupport {

// The image as shown (orientation applied), one pixel a point.
inline std::shared_ptr<UIImage> upright(const std::shared_ptr<UIImage>& image) {
  UIGraphicsBeginImageContextWithOptions(image->size(), false, 1);
  image->drawInRect({{0, 0}, image->size()});
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

}  // namespace testsupport
