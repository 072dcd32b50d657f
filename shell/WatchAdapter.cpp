#include "shell/WatchAdapter.h"

WatchAdapter& WatchAdapter::shared() {
  static WatchAdapter adapter;
  return adapter;
}

void WatchAdapter::activate() { activated_ = true; }
