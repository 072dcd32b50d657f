/*
 * Builds the moments row on top of RecordCell. After the base cell is built, buildMoment adds a
 * time label at the trailing edge and a small cloud image above it, and moves the detail label's
 * trailing edge so it ends before the time label. setItem fills both from the item. The time is
 * formatted with one formatter shared by every row, which is rebuilt when the locale or time zone
 * changes.
 */
#include "browser/MomentCell.h"

#include "library/UIAppearance.h"
#include <memory>
#include <string>

#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"

namespace {
// Shared by every moment row: time of day only. Made again when the locale or the time zone
// changed, so the rows follow them (a formatter keeps the ones it was made with).
const NSDateFormatter& timeFormatter() {
  static std::string madeFor;
  static std::unique_ptr<NSDateFormatter> formatter;
  // The key joins the locale identifier and the time zone name, for example "en_US|UTC". A change
  // to either gives a new key and so a new formatter.
  const std::string now = NSLocale::currentLocale().localeIdentifier() + "|" + NSTimeZone::defaultTimeZone().name();
  if (!formatter || madeFor != now) {
    formatter = std::make_unique<NSDateFormatter>();
    formatter->setDateStyle(NSDateFormatterStyle::None);
    formatter->setTimeStyle(NSDateFormatterStyle::Short);
    madeFor = now;
  }
  return *formatter;
}
}  // namespace

// buildMoment must run after build, because it reads innerDetailTextLabel and
// detailTextLabelRight, which must exist by then.
std::shared_ptr<MomentCell> MomentCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<MomentCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  cell->buildMoment();
  return cell;
}

void MomentCell::buildMoment() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  const auto& appearance = UIAppearance::shared();

  innerTimeLabel_ = UILabel::create();
  // The time hugs the trailing edge: right-aligned in left-to-right layouts, left-aligned in
  // right-to-left ones.
  innerTimeLabel_->setTextAlignment(appearance.isDirectionRightToLeft() ? NSTextAlignment::Left : NSTextAlignment::Right);
  innerTimeLabel_->setAdjustsFontSizeToFitWidth(true);
  innerTimeLabel_->setTextColor(appearance.infoTextColor());
  innerTimeLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTimeLabel_);
  NSLayoutConstraint::activateConstraints({
      innerTimeLabel_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -10),
      innerTimeLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTimeLabel_->widthAnchor().constraintEqualToConstant(60),
  });
  // The old constraint is deactivated before the new one is activated, so one rule holds the
  // detail label's trailing edge: 8 points before the 60-point time label. Storing it back through
  // setDetailTextLabelRight means later reads get the constraint in effect.
  detailTextLabelRight()->setActive(false);
  auto right = innerDetailTextLabel()->trailingAnchor().constraintEqualToAnchor(innerTimeLabel_->leadingAnchor(), -8);
  right->setActive(true);
  setDetailTextLabelRight(right);

  innerCloudImageView_ = UIImageView::create();
  innerCloudImageView_->setImage(UIImage::imageNamed("icloud"));
  // Top content mode plus clipping, with a height of 6, shows only the top 6 points of the image.
  innerCloudImageView_->setContentMode(UIViewContentMode::Top);
  innerCloudImageView_->setClipsToBounds(true);
  // The tint is the info text colour at 20% alpha, so the badge stays faint.
  innerCloudImageView_->setTintColor(appearance.infoTextColor().colorWithAlphaComponent(0.2));
  innerCloudImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerCloudImageView_);
  NSLayoutConstraint::activateConstraints({
      innerCloudImageView_->bottomAnchor().constraintEqualToAnchor(innerTimeLabel_->topAnchor()),
      innerCloudImageView_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor(), 1),
      innerCloudImageView_->heightAnchor().constraintEqualToConstant(6),
  });
  // Sets the time label's font now; later size-category changes arrive through the override.
  contentSizeCategoryDidChange();
}

void MomentCell::contentSizeCategoryDidChange() {
  RecordCell::contentSizeCategoryDidChange();
  // The time label is null until buildMoment creates it, so a call made before then only updates
  // the base cell. The time label's font stays at 12 points whatever the size category.
  if (innerTimeLabel_) innerTimeLabel_->setFont(UIFont::systemFontOfSize(12));
}

void MomentCell::setItem(const RecordItem::Ptr& item) {
  RecordCell::setItem(item);
  // A null item, or one outside the cloud, hides the badge; an item without a date leaves the time
  // empty.
  innerCloudImageView_->setHidden(!(item && item->inCloud()));
  auto date = item ? item->date() : std::nullopt;
  innerTimeLabel_->setText(date ? timeFormatter().stringFromDate(*date) : "");
}
