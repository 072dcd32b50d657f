#pragma once
// The values of one reminder as the reminder editor fills them: the name of the reminder sound to
// make, the first (or only) time its notification fires, and whether and how it repeats.
//
// A plain value; safe to copy between threads.
#include <string>

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSDate.h"

class Reminder {
 public:
  // Repeat modes.
  static constexpr NSInteger kEveryDay = 0;
  static constexpr NSInteger kEveryWeek = 1;
  static constexpr NSInteger kEveryMonth = 2;
  static constexpr NSInteger kEveryYear = 3;

  // No name, one-off, daily mode, and the time of the current minute (seconds dropped) plus five
  // minutes.
  static Reminder init();

  bool isRepeats() const { return isRepeats_; }
  void setIsRepeats(bool value) { isRepeats_ = value; }
  const std::string& name() const { return name_; }
  void setName(std::string value) { name_ = std::move(value); }
  NSDate time() const { return time_; }
  void setTime(NSDate value) { time_ = value; }
  NSInteger repeatsMode() const { return repeatsMode_; }
  void setRepeatsMode(NSInteger value) { repeatsMode_ = value; }

 private:
  bool isRepeats_ = false;
  std::string name_;
  NSDate time_;
  NSInteger repeatsMode_ = kEveryDay;
};
