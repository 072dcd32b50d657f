#include "shell/RecordViewController.h"

#include "library/UIAppearance.h"
#include "platform/uikit/UILabel.h"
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
  hasRecorder_ = true;
  recording_ = true;
}

void RecordViewController::pauseRecord() {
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
  setView(view);
}
