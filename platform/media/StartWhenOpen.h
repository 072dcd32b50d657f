#pragma once
// "Open the output, start it once open, tell the owner if it cannot": the decision an output's
// owner (the system player, an output queue) makes when an open on the audio control thread ends
// while a start waits for it. A start's budget counts from its own press: a start that joined an
// open begun earlier (showing a recording opens its output ahead) and that open gave up is given
// one open of its own for what is left of its budget.
//
// Threads: a value owned by one owner and used under whatever guards that owner's state.
#include <chrono>

class StartWhenOpen {
 public:
  using Press = std::chrono::steady_clock::time_point;
  enum class Next {
    Nothing,  // no start waits
    Start,    // the open succeeded: start the device
    Retry,    // open again, asked at retryFrom(), and keep waiting
    Fail,     // the start cannot play: stop, and tell the owner
  };

  explicit StartWhenOpen(double budgetSeconds) : budget_(budgetSeconds) {}

  // An open begins, asked for at `asked`.
  void openBegun(Press asked) { asked_ = asked; }
  // A start pressed at `pressed` waits for the open under way.
  void startPressed(Press pressed) {
    pressed_ = pressed;
    waiting_ = true;
  }
  // A pause or stop before the open ended: nothing starts.
  void cancel() { waiting_ = false; }
  bool waiting() const { return waiting_; }
  // The open ended (`opened`: a device is open) at `now`: what the owner does next.
  Next ended(bool opened, Press now);
  // The press a Retry's open counts its budget from.
  Press retryFrom() const { return pressed_; }
  // Seconds an open asked at `asked` may still wait at `now`.
  double secondsLeft(Press asked, Press now) const;

 private:
  double budget_;
  Press asked_{};
  Press pressed_{};
  bool waiting_ = false;
};
