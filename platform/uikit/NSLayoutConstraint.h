#pragma once
// One linear relation between two layout attributes:
//   first.attribute  (=, <=, >=)  multiplier × second.attribute + constant
// An item is a view or one of a view's layout guides (safe area, margins). Active constraints are
// kept by the closest common ancestor of their items and solved into frames by layoutIfNeeded.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIView;

enum NSLayoutAttribute {
  NSLayoutAttributeNotAnAttribute = 0,
  NSLayoutAttributeLeft,
  NSLayoutAttributeRight,
  NSLayoutAttributeTop,
  NSLayoutAttributeBottom,
  NSLayoutAttributeLeading,
  NSLayoutAttributeTrailing,
  NSLayoutAttributeWidth,
  NSLayoutAttributeHeight,
  NSLayoutAttributeCenterX,
  NSLayoutAttributeCenterY,
};

enum NSLayoutRelation {
  NSLayoutRelationLessThanOrEqual = -1,
  NSLayoutRelationEqual = 0,
  NSLayoutRelationGreaterThanOrEqual = 1,
};

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

// Which rectangle of a view an item stands for.
enum class LayoutGuideKind { View, SafeArea, Margins };

struct LayoutItem {
  std::weak_ptr<UIView> view;  // the view keeps its own layout; constraints never keep a view alive
  LayoutGuideKind guide = LayoutGuideKind::View;
  bool empty() const;
  std::shared_ptr<UIView> lock() const { return view.lock(); }
  bool operator==(const LayoutItem& o) const;
};

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  NSLayoutConstraint(LayoutItem first, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                     LayoutItem second, NSLayoutAttribute secondAttribute, CGFloat multiplier,
                     CGFloat constant);

  // `second` may be null with NSLayoutAttributeNotAnAttribute for a fixed width or height.
  static std::shared_ptr<NSLayoutConstraint> constraintWithItem(
      const std::shared_ptr<UIView>& first, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
      const std::shared_ptr<UIView>& second, NSLayoutAttribute secondAttribute, CGFloat multiplier,
      CGFloat constant);

  static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

  const LayoutItem& first() const { return first_; }
  const LayoutItem& second() const { return second_; }
  std::shared_ptr<UIView> firstItem() const { return first_.lock(); }
  std::shared_ptr<UIView> secondItem() const { return second_.lock(); }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  CGFloat multiplier() const { return multiplier_; }

  CGFloat constant() const { return constant_; }
  // A later change re-lays out the views at the next layoutIfNeeded.
  void setConstant(CGFloat constant);
  UILayoutPriority priority() const { return priority_; }
  void setPriority(UILayoutPriority priority);

  bool isActive() const { return active_; }
  // Activating adds the constraint to the closest common ancestor of its items; false-and-a-log
  // line when the items share no ancestor (the constraint stays inactive).
  void setActive(bool active);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  std::string description() const;

 private:
  friend class UIView;
  void markDirty() const;
  LayoutItem first_;
  NSLayoutAttribute firstAttribute_;
  NSLayoutRelation relation_;
  LayoutItem second_;
  NSLayoutAttribute secondAttribute_;
  CGFloat multiplier_;
  CGFloat constant_;
  UILayoutPriority priority_ = UILayoutPriorityRequired;
  bool active_ = false;
  std::weak_ptr<UIView> holder_;  // the view whose constraints() list keeps this one while active
  std::string identifier_;
};
