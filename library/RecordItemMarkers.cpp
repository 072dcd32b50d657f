// RecordItem: the markers of a recording, kept in its file's comment tag (see MarkerText.h).
#include <sys/stat.h>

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
  std::string path = fullPath();
  // A link is listed only when its target lies in the library, but the file is still not written
  // through it: the target may change between the listing and the write.
  struct stat own;
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    NSLog("Could not write markers of %@: it is a symbolic link", path);
    return false;
  }
  std::shared_ptr<CommentTags> tags = CommentTags::current();
  if (!tags) {
    NSLog("Could not write markers of %@: no tag reader is installed", path);
    return false;
  }
  return tags->updateComment(MarkerText::merge(lines, tags->commentWithPath(path)), path);
}
