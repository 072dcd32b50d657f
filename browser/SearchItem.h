#pragma once
// One condition of the moments list: the display name contains a text (ignoring case), or the
// date is not earlier than / earlier than a moment.
#include <string>
#include <variant>

#include "platform/foundation/NSDate.h"

struct SearchItem {
  enum Key : uint64_t {
    NameContains = 0,
    NotEarlierThan = 1,
    // The item's date is before `value`: the end of a day or a month is its next start, so a
    // recording at the next midnight belongs to the next day only.
    EarlierThan = 2,
  };
  uint64_t key = NameContains;
  std::variant<std::string, NSDate> value;
};
