// Helper: colours as "#rrggbb" texts.
#include <cstdio>

#include "library/Helper.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/UIColor.h"

// Converts a colour to "#rrggbb". Each component is scaled by 255, truncated, written as
// lower-case hex and padded to two digits. For example, red 1.0, green 0.5 and blue 0 give
// "#ff7f00". Alpha is read but left out.
std::string Helper::hexStringWithColor(const UIColor& color) const {
  CGFloat red = 0, green = 0, blue = 0, alpha = 0;
  color.getRed(&red, &green, &blue, &alpha);
  auto field = [](CGFloat component) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(static_cast<int>(component * 255)));
    std::string hex = text;
    return hex.size() == 1 ? stringWithFormat("0%@", hex) : hex;
  };
  return stringWithFormat("#%@%@%@", field(red), field(green), field(blue));
}
