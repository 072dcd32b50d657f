/*
 * Builds constraints and moves them in and out of the view tree. Activation finds the closest
 * common ancestor of the two items and hands the constraint to it as its holder. Deactivation goes
 * back through that holder. Changing the constant or priority raises the solver's generation and
 * asks the holder for layout, so the next solve sees the edit.
 */
#include "platform/uikit/NSLayoutConstraint.h"

#include <cstdio>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/UIView.h"

// True only for a weak pointer that was never bound: owner_before false both ways against a
// default weak pointer means no owner. A view that has since died still has an owner, so its item
// is not empty.
bool LayoutItem::empty() const { return view.expired() && !view.owner_before(std::weak_ptr<UIView>{}) && !std::weak_ptr<UIView>{}.owner_before(view); }

// Compares by owner, so two items for the same view stay equal after it dies; the same view with
// different guide kinds differs.
bool LayoutItem::operator==(const LayoutItem& o) const {
  return guide == o.guide && !view.owner_before(o.view) && !o.view.owner_before(view);
}

NSLayoutConstraint::NSLayoutConstraint(LayoutItem first, NSLayoutAttribute firstAttribute,
                                       NSLayoutRelation relation, LayoutItem second,
                                       NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(second)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(
    const std::shared_ptr<UIView>& first, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
    const std::shared_ptr<UIView>& second, NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant) {
  LayoutItem a{first, LayoutGuideKind::View};
  LayoutItem b;
  // The second view is kept only with a real attribute, and the attribute is dropped when no view
  // is kept, so both halves are present or absent together.
  if (second && secondAttribute != NSLayoutAttributeNotAnAttribute) b.view = second;
  return std::make_shared<NSLayoutConstraint>(a, firstAttribute, relation, b,
                                              b.view.expired() ? NSLayoutAttributeNotAnAttribute : secondAttribute,
                                              multiplier, constant);
}

// Both walk a copy: callers may pass a view's own constraint list, which (de)activation changes.
void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& given) {
  auto constraints = given;
  for (auto& c : constraints)
    if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& given) {
  auto constraints = given;
  for (auto& c : constraints)
    if (c) c->setActive(false);
}

void NSLayoutConstraint::markDirty() const {
  LayoutSolver::inputsChanged();
  if (auto h = holder_.lock()) h->setNeedsLayout();
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
  // An unchanged constant returns before markDirty, leaving the generation and the holder's layout
  // untouched.
  if (constant == constant_) return;
  constant_ = constant;
  markDirty();
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority) {
  priority_ = priority;
  markDirty();
}

void NSLayoutConstraint::setActive(bool active) {
  if (active == active_) return;
  // With a live holder the removal is left to it; with none only the flag is cleared.
  if (!active) {
    if (auto h = holder_.lock()) {
      h->removeConstraint(shared_from_this());
    } else {
      active_ = false;
    }
    return;
  }
  auto a = first_.lock();
  auto b = second_.lock();
  // A first item that is gone is logged and the constraint stays inactive.
  if (!a) {
    NSLog("NSLayoutConstraint: cannot activate a constraint without a first item");
    return;
  }
  // The holder is the closest common ancestor (a view itself for a constraint on its own size).
  std::shared_ptr<UIView> holder;
  if (!b) {
    holder = a;
  } else {
    // Walks up from the first item, itself included: for siblings the holder is their parent, and
    // for a second item below the first it is the first item.
    for (auto v = a; v; v = v->superview())
      if (b->isDescendantOfView(v.get())) {
        holder = v;
        break;
      }
  }
  // Items in separate trees are logged and the constraint stays inactive.
  if (!holder) {
    NSLog("NSLayoutConstraint: the items have no common ancestor: %@", description());
    return;
  }
  holder->addConstraint(shared_from_this());
}

std::string NSLayoutConstraint::description() const {
  static const char* names[] = {"none", "left", "right", "top", "bottom", "leading", "trailing",
                                "width", "height", "centerX", "centerY"};
  const char* rel = relation_ == NSLayoutRelationEqual ? "==" : relation_ == NSLayoutRelationLessThanOrEqual ? "<=" : ">=";
  // snprintf cuts the text to fit the 160-byte buffer, so a long description is truncated rather
  // than overflowing.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%p.%s %s %p.%s * %g + %g @%g", static_cast<void*>(first_.lock().get()),
                names[firstAttribute_], rel, static_cast<void*>(second_.lock().get()), names[secondAttribute_],
                multiplier_, constant_, priority_);
  return buf;
}

CGRect UILayoutGuide::layoutFrame() const {
  auto v = item_.lock();
  // An item whose view is gone gives CGRectZero.
  return v ? v->guideFrame(item_.guide) : CGRectZero;
}
