/*
 * GoogleTest prints the values of a failed expectation through PrintTo overloads. These show
 * points, sizes and rects as their numbers and colours by description(), not as raw bytes.
 */
#pragma once
// Readable GoogleTest output for the geometry and colour values.
#include <ostream>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

inline void PrintTo(const CGPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const CGSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }
inline void PrintTo(const CGRect& r, std::ostream* os) {
  *os << "{(" << r.origin.x << ", " << r.origin.y << ") " << r.size.width << " x " << r.size.height << "}";
}
inline void PrintTo(const UIColor& c, std::ostream* os) { *os << c.description(); }
