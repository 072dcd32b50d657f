#pragma once
// The base of the content screens that are not lists (the calendar). It answers the content
// protocol with its defaults and hands its title and right bar button items to the library home
// while the home embeds it, to its own navigation item otherwise.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "browser/ContentViewProtocol.h"
#include "platform/uikit/UIViewController.h"

class ContentViewController : public UIViewController, public ContentViewProtocol {
 public:
  using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;

  // Sets the home's title too when the home embeds this screen.
  void setTitle(const std::string& title) override;
  const Items& rightBarButtonItems() const { return rightBarButtonItems_; }
  // Stored; shown in the home's navigation item when the home embeds this screen, else in its own.
  void setRightBarButtonItems(Items items);
  void willMoveToParentViewController(const ControllerPtr& parent) override;

 private:
  Items rightBarButtonItems_;
};
