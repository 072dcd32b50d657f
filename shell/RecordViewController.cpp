/*
 * Tracks in atomics whether a take exists and is running, and publishes the newest panel as the
 * crash target. create stores the panel's address, and the destructor clears it only if it still
 * points at that panel, so a newer panel stays published. The view draws the record button's ring
 * and disc, which ignore touches.
 */
#include "shell/RecordViewController.h"

#include "library/UIAppearance.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"

std::atomic<RecordViewController*> RecordViewController::crashTarget_{nullptr};

std::shared_ptr<RecordViewController> RecordViewController::create() {
  auto panel = std::make_shared<RecordViewController>();
  crashTarget_.store(panel.get());
  return panel;
}

RecordViewController::~RecordViewController() {
  RecordViewController* self = this;
  crashTarget_.compare_exchange_strong(self, nullptr);
}

void RecordViewController::startRecord() {
  // Starting always makes a take exist, so a later pause has something to pause.
  hasRecorder_ = true;
  recording_ = true;
}

void RecordViewController::pauseRecord() {
  // Pausing without a take changes nothing.
  if (hasRecorder_) recording_ = false;
}

void RecordViewController::stopRecord() {
  recording_ = false;
  hasRecorder_ = false;
}

void RecordViewController::onCrash() {}

void RecordViewController::loadView() {
  auto view = UIView::create();
  view->setBackgroundColor(UIAppearance::shared().barBackgroundColor());
  // The record button's place: a red disc in a light ring.
  auto ring = UIView::create();
  // Radii are half the sizes constrained below, 64 and 52, so both shapes are circles; the ring's
  // centre sits 69 points below the top.
  ring->layer().setCornerRadius(32);
  ring->layer().setBorderWidth(3);
  ring->layer().setBorderColor(UIColor(1, 1, 1, 0.9));
  auto disc = UIView::create();
  disc->setBackgroundColor(UIColor(0.9, 0.2, 0.2, 1));
  disc->layer().setCornerRadius(26);
  for (const auto& v : {ring, disc}) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->setUserInteractionEnabled(false);
    view->addSubview(v);
  }
  NSLayoutConstraint::activateConstraints({
      ring->centerXAnchor().constraintEqualToAnchor(view->centerXAnchor()),
      ring->centerYAnchor().constraintEqualToAnchor(view->topAnchor(), 69),
      ring->widthAnchor().constraintEqualToConstant(64),
      ring->heightAnchor().constraintEqualToConstant(64),
      disc->centerXAnchor().constraintEqualToAnchor(ring->centerXAnchor()),
      disc->centerYAnchor().constraintEqualToAnchor(ring->centerYAnchor()),
      disc->widthAnchor().constraintEqualToConstant(52),
      disc->heightAnchor().constraintEqualToConstant(52),
  });
  setView(view);
}
