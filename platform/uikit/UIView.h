#pragma once
// A rectangle on screen in a retained tree: frame and bounds, colours, visibility, layout (by
// layoutSubviews overrides, autoresizing masks and constraints), gesture recognizers and the state
// drawing needs. Nothing is drawn here; the drawing layer walks the tree.
//
// Ownership: a superview owns its subviews (shared_ptr); a view knows its superview weakly.
// Views are made with std::make_shared (or create()) so that they can hand themselves out.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/FoundationTypes.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSLayoutAnchor.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIResponder.h"

class UIWindow;
class UIGestureRecognizer;

enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

enum class UIViewTintAdjustmentMode { Automatic, Normal, Dimmed };

enum class UISemanticContentAttribute { Unspecified, ForceLeftToRight, ForceRightToLeft };

enum class UILayoutConstraintAxis { Horizontal, Vertical };

// Animation options are accepted and ignored: every drawn animation eases in and out.
using UIViewAnimationOptions = unsigned;

inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
 public:
  explicit UIView(CGRect frame = CGRectZero);
  ~UIView() override;

  static std::shared_ptr<UIView> create(CGRect frame = CGRectZero) { return std::make_shared<UIView>(frame); }

  // --- Geometry ---
  // The frame is the bounds' size centred on `center` in the superview, through the transform.
  CGRect frame() const;
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  CGPoint center() const { return center_; }
  void setCenter(CGPoint center);
  CGAffineTransform transform() const { return transform_; }
  void setTransform(CGAffineTransform t);

  // nullptr stands for the window (top-level coordinates).
  CGPoint convertPointToView(CGPoint point, const UIView* view) const;
  CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
  CGRect convertRectToView(CGRect rect, const UIView* view) const;
  CGRect convertRectFromView(CGRect rect, const UIView* view) const;
  CGPoint convertPointToView(CGPoint p, const std::shared_ptr<UIView>& v) const { return convertPointToView(p, v.get()); }
  CGPoint convertPointFromView(CGPoint p, const std::shared_ptr<UIView>& v) const { return convertPointFromView(p, v.get()); }
  CGRect convertRectToView(CGRect r, const std::shared_ptr<UIView>& v) const { return convertRectToView(r, v.get()); }
  CGRect convertRectFromView(CGRect r, const std::shared_ptr<UIView>& v) const { return convertRectFromView(r, v.get()); }

  // The deepest descendant (or this view) that takes clicks (takesClicks) and contains the point
  // given in this view's coordinates, through superviews that take clicks and contain it too; null
  // when none does.
  virtual std::shared_ptr<UIView> hitTest(CGPoint point);
  virtual bool pointInside(CGPoint point) const;

  // --- Tree ---
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // The window at the root of this view's tree, or null.
  std::shared_ptr<UIWindow> window() const;

  // Adding a view that has another superview moves it; adding it again brings it to the front.
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubview(const std::shared_ptr<UIView>& view, NSInteger index);
  void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void bringSubviewToFront(const std::shared_ptr<UIView>& view);
  void sendSubviewToBack(const std::shared_ptr<UIView>& view);
  void exchangeSubviewAtIndex(NSInteger index1, NSInteger index2);
  // Also deactivates the constraints that tie this view (or its descendants) to views outside.
  void removeFromSuperview();
  bool isDescendantOfView(const UIView* view) const;
  bool isDescendantOfView(const std::shared_ptr<UIView>& view) const { return isDescendantOfView(view.get()); }
  // This view or the first descendant (depth first) with the tag.
  std::shared_ptr<UIView> viewWithTag(NSInteger tag);

  // Tree hooks for subclasses.
  virtual void willMoveToSuperview(UIView* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(UIWindow* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(UIView* /*subview*/) {}
  virtual void willRemoveSubview(UIView* /*subview*/) {}

  // --- Appearance ---
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  CGFloat alpha() const { return alpha_; }
  void setAlpha(CGFloat alpha);
  // The one rule of what shows and what takes clicks, for the drawing, the hit test and any list of
  // what the window shows alike; each asks about this view alone (superviews answer for themselves).
  // Drawn: not hidden, and the alpha drawn now (a running fade's value, else the alpha) at least
  // kMinimumDrawnAlpha. Takes clicks: drawn, interaction enabled, and the alpha itself (where a
  // fade ends) at least that too: a view fading out lets clicks through while it still shows, one
  // fading in takes none before it shows.
  static constexpr CGFloat kMinimumDrawnAlpha = 0.01;
  bool isDrawn() const;
  bool takesClicks() const;
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(std::optional<UIColor> color);

  // The effective tint: this view's own, else the closest ancestor's, else the default blue; shown
  // dimmed (grey) when the adjustment mode resolves to Dimmed.
  UIColor tintColor() const;
  // Null clears this view's own tint so it inherits again.
  void setTintColor(std::optional<UIColor> color);
  const std::optional<UIColor>& ownTintColor() const { return tintColor_; }
  UIViewTintAdjustmentMode tintAdjustmentMode() const;
  void setTintAdjustmentMode(UIViewTintAdjustmentMode mode);
  // Called when the effective tint really changed (own change, inherited change, moving in the
  // tree); never when it stayed equal.
  virtual void tintColorDidChange() {}

  bool clipsToBounds() const { return layer_.masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_.setMasksToBounds(clips); }
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger tag) { tag_ = tag; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode mode);
  CALayer& layer() { return layer_; }
  const CALayer& layer() const { return layer_; }
  UISemanticContentAttribute semanticContentAttribute() const { return semantic_; }
  void setSemanticContentAttribute(UISemanticContentAttribute a);
  // Marks the view for redrawing; the drawing layer reads and clears the count.
  void setNeedsDisplay();
  // Only `rect` (in the bounds' coordinates) of the view's own look changed: the next frame draws
  // again that part of what the view covers, not all of it. Counts as a display request.
  void setNeedsDisplayInRect(CGRect rect);
  // Custom drawing: called by the drawing layer after the background, before the subviews, with
  // the current context (UIGraphicsGetCurrentContext) set up in this view's bounds coordinates.
  virtual void drawRect(CGRect /*rect*/) {}
  unsigned displayRequests() const { return displayRequests_; }
  void clearDisplayRequests() { displayRequests_ = 0; }

  // --- Layout ---
  void setNeedsLayout();
  // Asks for layout without reporting a change of the view's look: for a view whose layout only
  // moves subviews (each reports its own move) and which reports its own look's changes itself.
  void setNeedsLayoutKeepingLook();
  bool needsLayout() const { return needsLayout_; }
  // Solves the constraints of the tree this view belongs to, then calls layoutSubviews on every
  // view at or below this one that needs layout (parents before children).
  void layoutIfNeeded();
  // Override to place subviews; the default places constrained subviews (already done) only.
  virtual void layoutSubviews() {}
  virtual CGSize sizeThatFits(CGSize size) const;
  void sizeToFit();
  // UIViewNoIntrinsicMetric in a dimension without a natural size.
  virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();

  UIEdgeInsets layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(UIEdgeInsets margins);
  // Insets of the area not covered by bars; set by the hosting controller (zero otherwise).
  UIEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
  void setSafeAreaInsets(UIEdgeInsets insets);
  virtual void safeAreaInsetsDidChange() {}

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
  // Kept for the code that sets it; constraints drive a view's frame whenever they constrain it.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesMask_ = t; }

  // Constraints held by this view (those whose closest common ancestor it is).
  const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

  UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const;
  void setContentHuggingPriority(UILayoutPriority priority, UILayoutConstraintAxis axis);
  UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const;
  void setContentCompressionResistancePriority(UILayoutPriority priority, UILayoutConstraintAxis axis);

  NSLayoutXAxisAnchor leadingAnchor() { return {item(), NSLayoutAttributeLeading}; }
  NSLayoutXAxisAnchor trailingAnchor() { return {item(), NSLayoutAttributeTrailing}; }
  NSLayoutXAxisAnchor leftAnchor() { return {item(), NSLayoutAttributeLeft}; }
  NSLayoutXAxisAnchor rightAnchor() { return {item(), NSLayoutAttributeRight}; }
  NSLayoutXAxisAnchor centerXAnchor() { return {item(), NSLayoutAttributeCenterX}; }
  NSLayoutYAxisAnchor topAnchor() { return {item(), NSLayoutAttributeTop}; }
  NSLayoutYAxisAnchor bottomAnchor() { return {item(), NSLayoutAttributeBottom}; }
  NSLayoutYAxisAnchor centerYAnchor() { return {item(), NSLayoutAttributeCenterY}; }
  NSLayoutDimension widthAnchor() { return {item(), NSLayoutAttributeWidth}; }
  NSLayoutDimension heightAnchor() { return {item(), NSLayoutAttributeHeight}; }
  UILayoutGuide safeAreaLayoutGuide() { return UILayoutGuide(item(LayoutGuideKind::SafeArea)); }
  UILayoutGuide layoutMarginsGuide() { return UILayoutGuide(item(LayoutGuideKind::Margins)); }
  // The rectangle an item of this view stands for, in this view's bounds coordinates.
  CGRect guideFrame(LayoutGuideKind kind) const;
  // Leading is the right side when this view lays out right to left.
  bool isRightToLeft() const;

  // --- Gestures ---
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestures_; }

  // --- Responder chain ---
  UIResponder* nextResponder() const override;
  // The controller whose root view this is (set by the controller; it outlives its view's use).
  void setOwningResponder(UIResponder* responder) { owningResponder_ = responder; }
  UIResponder* owningResponder() const { return owningResponder_; }

  // --- Animation ---
  // The model changes at once and the completion gets `true` from the main queue; what is drawn
  // moves over the duration on the main loop's clock (see UIViewAnimationState.h).
  static void animateWithDuration(double duration, const std::function<void()>& animations);
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
  static void animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                  const std::function<void()>& animations, std::function<void(bool)> completion);
  static void animateWithDuration(double duration, double delay, CGFloat usingSpringWithDamping,
                                  CGFloat initialSpringVelocity, UIViewAnimationOptions options,
                                  const std::function<void()>& animations, std::function<void(bool)> completion);
  static void transitionWithView(const std::shared_ptr<UIView>& view, double duration, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion);
  static void performWithoutAnimation(const std::function<void()>& actions);
  // Number of animation blocks run since the process started (tests use it to tell animated changes).
  static unsigned long animationCount();

 protected:
  // Called after the bounds size changed (before layout); the default resizes subviews by their
  // autoresizing masks.
  virtual void boundsSizeChanged(CGSize oldSize);

 private:
  friend class NSLayoutConstraint;
  friend struct LayoutSolver;
  LayoutItem item(LayoutGuideKind kind = LayoutGuideKind::View);
  void attach(std::shared_ptr<UIView> view, size_t index);
  void snapshotTints(std::vector<std::pair<UIView*, UIColor>>& out);
  UIView* root();
  void layoutSubtree();
  void deactivateExternalConstraints(const UIView* subtreeRoot);

  CGPoint center_;
  CGRect bounds_;
  CGAffineTransform transform_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  bool hidden_ = false;
  CGFloat alpha_ = 1;
  bool opaque_ = true;
  std::optional<UIColor> backgroundColor_;
  std::optional<UIColor> tintColor_;
  UIViewTintAdjustmentMode tintAdjustmentMode_ = UIViewTintAdjustmentMode::Automatic;
  NSInteger tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
  CALayer layer_;
  UISemanticContentAttribute semantic_ = UISemanticContentAttribute::Unspecified;
  unsigned displayRequests_ = 0;
  bool needsLayout_ = true;
  UIEdgeInsets layoutMargins_{8, 8, 8, 8};
  UIEdgeInsets safeAreaInsets_;
  unsigned autoresizingMask_ = UIViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool translatesMask_ = true;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
  UILayoutPriority compression_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestures_;
  UIResponder* owningResponder_ = nullptr;
};
