#pragma once
// A screen: owns a root view (made on first access), takes part in containment (parent and child
// controllers), presentation (present/dismiss, popovers) and the appearance calls.
//
// Lifecycle: loadView and viewDidLoad run once, on the first access to `view()`. viewWillAppear /
// viewDidAppear and viewWillDisappear / viewDidDisappear pair up around every transition that
// shows or hides the controller (presentation, push/pop, a window's root); a controller that is
// already shown is not told again. Containers forward them to the children they show.
//
// Presentation: animations end at once, so the state (presented/presenting links, appearance
// calls) is final when present/dismiss return; completions always run later, from the main queue,
// in the order they were requested. Dismissing a controller that presents others takes down every
// screen above it.
//
// Ownership: a parent owns its children and a presenter owns the controller it presents; the
// child and the presented controller know them weakly. Made with std::make_shared.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIInterfaceOrientation.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UITraitCollection.h"

class UIView;
class UINavigationController;
class UISplitViewController;
class UIPopoverPresentationController;
class UIViewControllerPreviewing;
class UIViewControllerPreviewingDelegate;
class UIPreviewAction;

enum class UIModalPresentationStyle {
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3,
  Custom = 4,
  OverFullScreen = 5,
  OverCurrentContext = 6,
  Popover = 7,
  None = -1,
};

enum class UIModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
 public:
  using Completion = std::function<void()>;
  using ControllerPtr = std::shared_ptr<UIViewController>;

  UIViewController() = default;
  ~UIViewController() override;

  // --- View ---
  // Loads the view on first access (loadView, then viewDidLoad).
  std::shared_ptr<UIView> view();
  std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }
  void setView(std::shared_ptr<UIView> view);
  // Makes the root view; the default is a plain view the size of the main screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}

  // --- Appearance (called by containers, presentation and the window) ---
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  // Whether the controller is on screen (appeared or appearing).
  bool isShown() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }
  // Starts showing or hiding: runs viewWillAppear / viewWillDisappear here and in the children
  // this controller shows. A transition to the state the controller is already in does nothing.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  // Finishes the transition begun last: viewDidAppear / viewDidDisappear here, then in the
  // children that took part in the transition (the same order as the will calls).
  void endAppearanceTransition();

  // Called by the view tree when the root view entered or left a window. A child screen whose
  // parent is on screen (and not in a transition) appears or disappears with its view; screens
  // managed by a container transition or by presentation are left to those.
  void rootViewMovedToWindow(bool inWindow);

  // --- Title and bar items ---
  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  virtual void setTitle(const std::string& title);
  const std::shared_ptr<UINavigationItem>& navigationItem();
  virtual std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);

  // --- Containment ---
  ControllerPtr parentViewController() const { return parent_.lock(); }
  const std::vector<ControllerPtr>& childViewControllers() const { return children_; }
  // Calls child->willMoveToParentViewController(this); the caller adds the child's view and then
  // calls child->didMoveToParentViewController(this).
  void addChildViewController(const ControllerPtr& child);
  // Calls didMoveToParentViewController(null) after leaving; the caller sends
  // willMoveToParentViewController(null) first.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const ControllerPtr& /*parent*/) {}
  virtual void didMoveToParentViewController(const ControllerPtr& /*parent*/) {}

  // The closest navigation / split controller among this controller and its ancestors.
  std::shared_ptr<UINavigationController> navigationController() const;
  std::shared_ptr<UISplitViewController> splitViewController() const;

  // --- Presentation ---
  // Presents `controller` over this one. Refused (logged, completion not run) when this controller
  // already presents one or `controller` is already shown elsewhere.
  void presentViewController(const ControllerPtr& controller, bool animated, Completion completion = {});
  // On the presenter: dismisses the presented controller and everything above it. On a presented
  // controller (or a child inside one) without a presented controller of its own: dismisses itself.
  // Nothing to dismiss: nothing happens and the completion is not run.
  // Screens may override it to learn how they are taken down; they call this one to do it.
  virtual void dismissViewControllerAnimated(bool animated, Completion completion = {});
  ControllerPtr presentedViewController() const { return presented_; }
  // The controller that presented this one, or this one's closest presented ancestor.
  ControllerPtr presentingViewController() const;
  // Presents from the navigation controller when there is one (push), else modally.
  virtual void showViewController(const ControllerPtr& controller, const std::shared_ptr<void>& sender);

  UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(UIModalPresentationStyle style);
  UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(UIModalTransitionStyle style) { modalTransitionStyle_ = style; }
  // The style used for the current presentation after adaptation (the popover may become full
  // screen in a compact environment); the chosen style while not presented.
  UIModalPresentationStyle presentationStyleInEffect() const { return effectiveStyle_; }
  // Made when the modal presentation style becomes Popover; null otherwise.
  std::shared_ptr<UIPopoverPresentationController> popoverPresentationController() const { return popover_; }
  CGSize preferredContentSize() const { return preferredContentSize_; }
  virtual void setPreferredContentSize(CGSize size);
  bool isBeingPresented() const { return presenting_.lock() != nullptr; }

  // --- Editing ---
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  void setEditing(bool editing) { setEditing(editing, false); }

  // --- Traits and orientation ---
  // An override set by a container for this child, else the parent's, else the presenter's, else
  // UITraitCollection::current().
  UITraitCollection traitCollection() const;
  virtual void traitCollectionDidChange(const UITraitCollection& /*previous*/) {}
  // Containers set traits for a child (null-less: pass std::nullopt to inherit again); the child
  // and its subtree are told when their traits change.
  void setOverrideTraitCollection(const std::optional<UITraitCollection>& traits, const ControllerPtr& child);
  // The window host changed UITraitCollection::current() from `previous` (the window was resized):
  // tells this root controller and its subtree when their effective traits changed.
  void rootTraitCollectionDidChange(const UITraitCollection& previous);
  virtual unsigned supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAllButUpsideDown; }
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }

  // --- Preview (peek) ---
  // Registers `delegate` (held weakly) to preview content of `sourceView` on a long press; the
  // returned context stays registered until unregistered.
  std::shared_ptr<UIViewControllerPreviewing> registerForPreviewingWithDelegate(
      const std::shared_ptr<UIViewControllerPreviewingDelegate>& delegate, const std::shared_ptr<UIView>& sourceView);
  void unregisterForPreviewingWithContext(const std::shared_ptr<UIViewControllerPreviewing>& context);
  const std::vector<std::shared_ptr<UIViewControllerPreviewing>>& previewingContexts() const { return previewing_; }
  // The actions a preview of this controller offers.
  virtual std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const { return {}; }

  UIResponder* nextResponder() const override;

 protected:
  // The children an appearance transition reaches; by default those whose view is inside ours.
  virtual std::vector<ControllerPtr> childViewControllersForAppearance() const;
  // Traits this controller sets for itself and its subtree (before any inherited ones); the
  // subtree is told when the effective traits change.
  void setOwnTraitCollection(const std::optional<UITraitCollection>& traits);
  // Runs after an appearance transition ended here and in the children (containers report it).
  virtual void appearanceTransitionDidEnd(bool /*appeared*/) {}
  // The style a popover presentation becomes in a compact width when its delegate does not say.
  virtual UIModalPresentationStyle adaptivePopoverStyle() const { return UIModalPresentationStyle::FullScreen; }

 private:
  friend class UIPopoverPresentationController;
  void notifyTraitChange(const UITraitCollection& previous);
  CGRect hostBounds() const;
  UIViewController* coveredRoot();
  void tearDownPresentationChain(bool animated);

  std::shared_ptr<UIView> view_;
  bool loadingView_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool transitionAppearing_ = false;
  bool inTransition_ = false;
  std::vector<std::weak_ptr<UIViewController>> transitionChildren_;
  std::string title_;
  std::shared_ptr<UINavigationItem> navigationItem_;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems_;
  std::weak_ptr<UIViewController> parent_;
  std::vector<ControllerPtr> children_;
  ControllerPtr presented_;
  std::weak_ptr<UIViewController> presenting_;
  // Hidden by our full-screen presentation: the presenter's outermost container, which nothing here owns.
  std::weak_ptr<UIViewController> covered_;
  std::shared_ptr<UIView> dimming_;  // behind a sheet while it is presented
  UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationStyle::FullScreen;
  UIModalPresentationStyle effectiveStyle_ = UIModalPresentationStyle::FullScreen;
  UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyle::CoverVertical;
  std::shared_ptr<UIPopoverPresentationController> popover_;
  CGSize preferredContentSize_;
  bool editing_ = false;
  std::vector<std::pair<std::weak_ptr<UIViewController>, UITraitCollection>> traitOverrides_;
  std::optional<UITraitCollection> ownTraits_;
  std::vector<std::shared_ptr<UIViewControllerPreviewing>> previewing_;
};
