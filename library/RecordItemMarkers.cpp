// RecordItem: the markers of a recording, kept in its file's comment tag (see MarkerText.h).
#include "library/CommentTags.h"
#include "library/MarkerText.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSLog.h"

bool RecordItem::supportMarkers() const {
  std::shared_ptr<CommentTags> tags = CommentTags::current();
  return tags && tags->supportsComment(format());
}

std::vector<MarkerItem> RecordItem::markers() const {
  std::shared_ptr<CommentTags> tags = CommentTags::current();
  if (!tags) return {};
  return MarkerText::parse(tags->commentWithPath(fullPath()));
}

bool RecordItem::setMarkers(std::vector<MarkerItem>& markers) const {
  std::string lines = MarkerText::format(markers);
  std::shared_ptr<CommentTags> tags = CommentTags::current();
  if (!tags) {
    NSLog("Could not write markers of %@: no tag reader is installed", fullPath());
    return false;
  }
  std::string path = fullPath();
  return tags->updateComment(MarkerText::merge(lines, tags->commentWithPath(path)), path);
}
