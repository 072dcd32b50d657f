#pragma once
// FIXME: stand-in for the watch link until it lands: activation is counted and happens once per
// process, nothing is sent. The real link replaces this file.
//
// Main thread only.
class WatchAdapter {
 public:
  static WatchAdapter& shared();
  void activate();
  bool isActivated() const { return activated_; }
  void resetForTesting() { activated_ = false; }

 private:
  bool activated_ = false;
};
