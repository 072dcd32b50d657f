#pragma once
// Observes "SettingsThemeDidChange" on the default centre for an object held by a shared_ptr and
// calls its member; the returned token removes the observer when the object goes away with it.
#include <memory>
#include <string>

#include "library/Settings.h"
#include "platform/foundation/NSNotificationCenter.h"


template <class T>
[[nodiscard]] std::shared_ptr<NSNotificationCenter::Token> observeThemeChanges(const std::shared_ptr<T>& object,
                                                                              void (T::*method)()) {
  std::weak_ptr<T> weak = object;
  return NSNotificationCenter::defaultCenter().addObserverForName(SettingsThemeDidChange, [weak, method](const NSNotification&) {
    if (auto self = weak.lock()) ((*self).*method)();
  });
}
