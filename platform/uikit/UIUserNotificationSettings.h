#pragma once
// The kinds of notification an application asks to show: a bit set of alert, badge and sound.
#include <cstdint>

enum UIUserNotificationType : uint64_t {
  UIUserNotificationTypeNone = 0,
  UIUserNotificationTypeBadge = 1 << 0,
  UIUserNotificationTypeSound = 1 << 1,
  UIUserNotificationTypeAlert = 1 << 2,
};

struct UIUserNotificationSettings {
  uint64_t types = UIUserNotificationTypeNone;

  static UIUserNotificationSettings settingsForTypes(uint64_t types) { return {types}; }
};
