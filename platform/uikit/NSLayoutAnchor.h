/*
 * Each anchor pairs a LayoutItem with an attribute, and every factory method funnels into the
 * shared make, which builds an inactive NSLayoutConstraint from this anchor and an optional second
 * one. The template parameter Self is the concrete anchor class, so the typed overloads accept
 * only an anchor of the same class. UILayoutGuide hands out anchors bound to its own item, so
 * constraints built from them refer to the guide's rectangle rather than the view's frame.
 */
#pragma once
// Anchors: a view's (or layout guide's) attribute, from which constraints are made in the shape
//   a.constraintEqualToAnchor(b, constant), a.constraintGreaterThanOrEqualToAnchor(b), ...
// X anchors pair with X anchors, Y with Y, dimensions with dimensions (enforced by the types).
// Constraints come back inactive; set them active or use NSLayoutConstraint::activateConstraints.
#include <memory>

#include "platform/uikit/NSLayoutConstraint.h"

class NSLayoutAnchorBase {
 public:
  NSLayoutAnchorBase(LayoutItem item, NSLayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}
  const LayoutItem& item() const { return item_; }
  NSLayoutAttribute attribute() const { return attribute_; }

 protected:
  // A null other gives an empty second item and NSLayoutAttributeNotAnAttribute, which the solver
  // reads as a fact without a reference: attribute related to the constant alone.
  std::shared_ptr<NSLayoutConstraint> make(NSLayoutRelation relation, const NSLayoutAnchorBase* other,
                                           CGFloat multiplier, CGFloat constant) const {
    return std::make_shared<NSLayoutConstraint>(item_, attribute_, relation, other ? other->item_ : LayoutItem{},
                                                other ? other->attribute_ : NSLayoutAttributeNotAnAttribute,
                                                multiplier, constant);
  }

 private:
  // LayoutItem holds its view through a weak pointer, so an anchor does not keep its view alive.
  LayoutItem item_;
  NSLayoutAttribute attribute_;
};

// Because the other anchor is taken as const Self&, relating an X anchor to a Y anchor or to a
// dimension does not compile.
template <class Self>
class NSLayoutAnchor : public NSLayoutAnchorBase {
 public:
  using NSLayoutAnchorBase::NSLayoutAnchorBase;
  // Multiplier 1: the constraint reads this attribute == other attribute + constant, e.g. leading
  // == other.leading + 8.
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const Self& other, CGFloat constant = 0) const {
    return make(NSLayoutRelationEqual, &other, 1, constant);
  }
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToAnchor(const Self& other,
                                                                           CGFloat constant = 0) const {
    return make(NSLayoutRelationGreaterThanOrEqual, &other, 1, constant);
  }
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToAnchor(const Self& other,
                                                                        CGFloat constant = 0) const {
    return make(NSLayoutRelationLessThanOrEqual, &other, 1, constant);
  }
};

class NSLayoutXAxisAnchor : public NSLayoutAnchor<NSLayoutXAxisAnchor> {
 public:
  using NSLayoutAnchor::NSLayoutAnchor;
};

class NSLayoutYAxisAnchor : public NSLayoutAnchor<NSLayoutYAxisAnchor> {
 public:
  using NSLayoutAnchor::NSLayoutAnchor;
};

class NSLayoutDimension : public NSLayoutAnchor<NSLayoutDimension> {
 public:
  using NSLayoutAnchor::NSLayoutAnchor;
  // Multiplier 0 and no second item, so the constraint reads attribute == c, e.g. width == 44.
  std::shared_ptr<NSLayoutConstraint> constraintEqualToConstant(CGFloat c) const {
    return make(NSLayoutRelationEqual, nullptr, 0, c);
  }
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToConstant(CGFloat c) const {
    return make(NSLayoutRelationGreaterThanOrEqual, nullptr, 0, c);
  }
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToConstant(CGFloat c) const {
    return make(NSLayoutRelationLessThanOrEqual, nullptr, 0, c);
  }
  using NSLayoutAnchor::constraintEqualToAnchor;
  // Example: multiplier 0.5 and constant 10 against a width of 200 give 0.5 × 200 + 10 = 110.
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const NSLayoutDimension& other, CGFloat multiplier,
                                                              CGFloat constant) const {
    return make(NSLayoutRelationEqual, &other, multiplier, constant);
  }
  // constraintEqualToAnchor:multiplier: — a dimension as a multiple of another.
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchorMultiplier(const NSLayoutDimension& other,
                                                                        CGFloat multiplier) const {
    return make(NSLayoutRelationEqual, &other, multiplier, 0);
  }
};

// A view's safe-area or margins rectangle, usable wherever a view's anchors are.
class UILayoutGuide {
 public:
  // The item's guide kind travels into every anchor and constraint made here, selecting the
  // safe-area or margins rectangle.
  explicit UILayoutGuide(LayoutItem item) : item_(std::move(item)) {}
  NSLayoutXAxisAnchor leadingAnchor() const { return {item_, NSLayoutAttributeLeading}; }
  NSLayoutXAxisAnchor trailingAnchor() const { return {item_, NSLayoutAttributeTrailing}; }
  NSLayoutXAxisAnchor leftAnchor() const { return {item_, NSLayoutAttributeLeft}; }
  NSLayoutXAxisAnchor rightAnchor() const { return {item_, NSLayoutAttributeRight}; }
  NSLayoutXAxisAnchor centerXAnchor() const { return {item_, NSLayoutAttributeCenterX}; }
  NSLayoutYAxisAnchor topAnchor() const { return {item_, NSLayoutAttributeTop}; }
  NSLayoutYAxisAnchor bottomAnchor() const { return {item_, NSLayoutAttributeBottom}; }
  NSLayoutYAxisAnchor centerYAnchor() const { return {item_, NSLayoutAttributeCenterY}; }
  NSLayoutDimension widthAnchor() const { return {item_, NSLayoutAttributeWidth}; }
  NSLayoutDimension heightAnchor() const { return {item_, NSLayoutAttributeHeight}; }
  // The guide's rectangle in its owning view's coordinates.
  CGRect layoutFrame() const;

 private:
  LayoutItem item_;
};
