/*
 * Keeps a non-list content screen's title and right bar button items in step with the library
 * home: while a GroupViewController embeds the screen they go to the home's navigation bar,
 * otherwise to the screen's own navigation item.
 */
#include "browser/ContentViewController.h"

#include "browser/GroupViewController.h"

void ContentViewController::setTitle(const std::string& title) {
  UIViewController::setTitle(title);
  if (auto home = std::dynamic_pointer_cast<GroupViewController>(parentViewController())) home->setTitle(title);
}

void ContentViewController::setRightBarButtonItems(Items items) {
  rightBarButtonItems_ = std::move(items);
  if (auto home = std::dynamic_pointer_cast<GroupViewController>(parentViewController()))
    home->navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  else
    navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
}

void ContentViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  UIViewController::willMoveToParentViewController(parent);
  // A null parent means the screen is leaving the home, so its items return to its own navigation
  // item.
  if (auto home = std::dynamic_pointer_cast<GroupViewController>(parent)) {
    home->setTitle(title());
    home->navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  } else {
    navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  }
}
