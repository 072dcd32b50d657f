/*
 * Frames the theme chooser as a form sheet: the navigated theme list fills the view above a
 * 44-point toolbar whose only button, centred by two flexible spaces, dismisses the sheet.
 * create() builds the parts and keeps a theme observer token for the controller's life.
 * viewDidLoad lays them out, applies the theme colours and sizes the sheet to fit the list. Theme
 * changes recolour the background and the toolbar tint, but only once the view has loaded.
 */
#include "shell/ThemeViewController.h"

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/ThemeObserver.h"

namespace {
constexpr CGFloat kBarHeight = 44;  // the list's navigation bar, and the toolbar under it
}  // namespace

std::shared_ptr<ThemeViewController> ThemeViewController::create() {
  auto controller = std::make_shared<ThemeViewController>();
  controller->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
  controller->themeNavigationViewController_ = ThemeNavigationViewController::create();
  controller->toolBar_ = Toolbar::create();
  controller->themeObserver_ = observeThemeChanges(controller, &ThemeViewController::themeDidChange);
  return controller;
}

void ThemeViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // The navigation view goes in first: the toolbar's constraints refer to it and need it in the
  // same hierarchy.
  layoutThemeNavigationView();
  layoutToolBar();
  std::weak_ptr<ThemeViewController> weak = std::static_pointer_cast<ThemeViewController>(shared_from_this());
  auto done = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->doneAction();
  });
  toolBar_->setItems({createFlexibleBarButtonItem(), done, createFlexibleBarButtonItem()});
  // Applies the colours now, since notifications before the view loaded were ignored.
  themeDidChange();
  // As a sheet it is as tall as its bar, every theme's row and the toolbar need, so no row is cut.
  if (auto list = std::dynamic_pointer_cast<UITableViewController>(themeNavigationViewController_->topViewController())) {
    auto table = list->tableView();
    if (const NSInteger sections = table->numberOfSections(); sections > 0) {
      // The bottom of the last section is the list's full height; a last section ending at 300
      // gives a sheet 44 + 300 + 44 = 388 points tall and 540 wide.
      const CGFloat listHeight = CGRectGetMaxY(table->rectForSection(sections - 1));
      setPreferredContentSize(CGSizeMake(540, kBarHeight + listHeight + kBarHeight));
    }
  }
}

void ThemeViewController::layoutThemeNavigationView() {
  auto navView = themeNavigationViewController_->view();
  navView->setTranslatesAutoresizingMaskIntoConstraints(false);
  navView->setClipsToBounds(true);  // the list scrolls under the bar, never over it
  view()->addSubview(navView);
  // The bottom stops 44 points short of the view's, leaving the band the toolbar fills.
  NSLayoutConstraint::activateConstraints({
      navView->leadingAnchor().constraintEqualToAnchor(view()->leadingAnchor()),
      navView->trailingAnchor().constraintEqualToAnchor(view()->trailingAnchor()),
      navView->topAnchor().constraintEqualToAnchor(view()->topAnchor()),
      navView->bottomAnchor().constraintEqualToAnchor(view()->bottomAnchor(), -kBarHeight),
  });
}

void ThemeViewController::layoutToolBar() {
  auto navView = themeNavigationViewController_->view();
  toolBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
  view()->addSubview(toolBar_);
  // Pinned directly under the navigation view and 44 tall, the toolbar ends at the bottom of the
  // view.
  NSLayoutConstraint::activateConstraints({
      toolBar_->topAnchor().constraintEqualToAnchor(navView->bottomAnchor()),
      toolBar_->leadingAnchor().constraintEqualToAnchor(navView->leadingAnchor()),
      toolBar_->trailingAnchor().constraintEqualToAnchor(navView->trailingAnchor()),
      toolBar_->heightAnchor().constraintEqualToConstant(kBarHeight),
  });
}

std::shared_ptr<UIBarButtonItem> ThemeViewController::createFlexibleBarButtonItem() {
  return UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
}

void ThemeViewController::themeDidChange() {
  if (!isViewLoaded()) return;
  const auto& appearance = UIAppearance::shared();
  view()->setBackgroundColor(appearance.barBackgroundColor().colorWithAlphaComponent(0.3));
  toolBar_->setTintColor(appearance.tintColor());
}

void ThemeViewController::doneAction() {
  // Dismisses the sheet, then sets the theme-prompt flag in Settings.
  dismissViewControllerAnimated(true);
  Settings::shared().setThemeDidPrompt(true);
}
