#pragma once
// The drawing attributes a view keeps beyond its frame and colours (rounded corners, a border,
// masking, a shadow), and a tree of sublayers drawn above the view's own content and below its
// subviews. A view's layer is owned by the view (UIView::layer()); its geometry is the view's.
// Sublayers are shared (std::shared_ptr), placed by their own frame in the parent's coordinates,
// and may run animations on the main loop's clock (see CAAnimation.h).
//
// A change redraws only what the layer tree covered when last drawn and what it covers after the
// change (DisplayDamage); a change to a layer that is not shown (hidden, fully transparent, under
// such a layer, or in no window) and a setter given the value the layer already has redraw nothing.
// A change to a view's own layer redraws that view.
//
// Main thread only (a change from another thread redraws the whole window).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIColor.h"

class UIView;

class CALayer {
 public:
  CALayer() = default;
  // A copy has the same attributes and sublayers but no animations and no parent.
  CALayer(const CALayer& other);
  CALayer& operator=(const CALayer& other);
  virtual ~CALayer();
  static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat r) { assign(cornerRadius_, r); }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { assign(borderWidth_, w); }
  const std::optional<UIColor>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<UIColor> c) { assign(borderColor_, std::move(c)); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { assign(masksToBounds_, m); }
  const std::optional<UIColor>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<UIColor> c) { assign(shadowColor_, std::move(c)); }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { assign(shadowOpacity_, o); }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s) { assign(shadowOffset_, s); }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat r) { assign(shadowRadius_, r); }

  // --- A sublayer's own geometry and look (a view's layer takes these from the view) ---
  // The frame is the bounds' size placed so that the anchor point (unit coordinates of the
  // bounds) sits at `position`.
  CGRect frame() const;
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b) { assign(bounds_, b); }
  CGPoint position() const { return position_; }
  void setPosition(CGPoint p) { assign(position_, p); }
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint p) { assign(anchorPoint_, p); }
  float opacity() const { return opacity_; }
  void setOpacity(float o) { assign(opacity_, o); }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { assign(hidden_, h); }
  const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> c) { assign(backgroundColor_, std::move(c)); }
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat s) { contentsScale_ = s; }
  CGAffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(CGAffineTransform t) { assign(transform_, t); }

  // --- Tree ---
  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  // Adding a layer that has another parent moves it.
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  void insertSublayer(const std::shared_ptr<CALayer>& layer, unsigned index);
  void removeFromSuperlayer();
  // The parent, which keeps this layer alive; null for a view's layer or a detached one.
  CALayer* superlayer() const { return superlayer_; }

  // --- Animations ---
  // Starts `animation` (its begin time 0 means now); a second one under the same key replaces the
  // first, whose completion then gets false.
  void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
  std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;
  // A copy of this layer showing the animated values at the main loop's current time.
  std::shared_ptr<CALayer> presentationLayer() const;

  // The value of an animatable key path ("opacity", "position", "bounds", "backgroundColor",
  // "cornerRadius", "transform.scale", and the subclasses' own); nullopt for an unknown key.
  virtual std::optional<CAValue> valueForKeyPath(const std::string& keyPath) const;
  virtual bool setValueForKeyPath(const std::string& keyPath, const CAValue& value);
  virtual std::shared_ptr<CALayer> clone() const { return std::make_shared<CALayer>(*this); }

  // Animations running anywhere (the window redraws while there are any).
  static size_t runningAnimationCount();

  // What the drawing layer notes about a sublayer it draws; kept with the layer, never copied.
  struct DrawnMarks {
    // The box the layer and its sublayers painted, in window points, when last drawn.
    CGRect area;
    // The window's measuring pass that noted `area`: the area holds only while it is that window's
    // latest pass (a layer not measured in it was not drawn). The window is compared, never used.
    const void* window = nullptr;
    unsigned long pass = 0;
    // For a view's own layer: the window's latest measuring pass.
    unsigned long windowPass = 0;
    // The frame (DisplayDamage::frame) in which the layer last reported a change.
    unsigned long reportedFrame = ~0ul;
  };
  DrawnMarks& drawnMarks() const { return marks_; }

 protected:
  // Stores `value` and reports the change, unless the field holds it already.
  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    didChange();
  }
  // Reports that the look of this layer tree changed (see the class comment).
  void didChange();

 private:
  friend class UIView;
  void finish(const std::string& key, const std::shared_ptr<CAAnimation>& animation, bool finished);

  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::optional<UIColor> borderColor_ = UIColor::blackColor();
  bool masksToBounds_ = false;
  std::optional<UIColor> shadowColor_ = UIColor::blackColor();
  float shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;

  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  float opacity_ = 1;
  bool hidden_ = false;
  std::optional<UIColor> backgroundColor_;
  CGFloat contentsScale_ = 1;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  CALayer* superlayer_ = nullptr;
  std::map<std::string, std::shared_ptr<CAAnimation>> animations_;
  // Tells a pending end-of-animation timer, and a reported change, whether this layer still exists.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // The view whose own layer this is (it owns the layer); null for a sublayer.
  UIView* owningView_ = nullptr;
  mutable DrawnMarks marks_;
};
