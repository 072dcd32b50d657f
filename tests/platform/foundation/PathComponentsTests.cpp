// Path text: last component, folder, extension and joining, with the dots and slashes that broke
// hand-written splitting (a dot in a folder's name, hidden files, trailing slashes).
#include <gtest/gtest.h>

#include "platform/foundation/PathComponents.h"

namespace {

// The expected results of splitting one path; an empty extension means the last component has
// none.
struct SplitCase {
  const char* path;
  const char* last;
  const char* parent;
  const char* extension;
  const char* withoutExtension;
};

// Only the last dot of the last component splits off an extension: "/x/..m4a" gives "m4a" and
// leaves "/x/.", while a leading dot alone, as in ".hidden", is no extension. A trailing slash is
// dropped before splitting, "/" stays "/", and a relative name has "." as its parent.
TEST(PathComponentsTest, SplitsOnlyTheLastComponent) {
  const SplitCase cases[] = {
      {"/home/me/Take 1.m4a", "Take 1.m4a", "/home/me", "m4a", "/home/me/Take 1"},
      {"/home/me.old/Take 1", "Take 1", "/home/me.old", "", "/home/me.old/Take 1"},
      {"/music.d/sub.folder/a.b.WAV", "a.b.WAV", "/music.d/sub.folder", "WAV", "/music.d/sub.folder/a.b"},
      {"a.tar.gz", "a.tar.gz", ".", "gz", "a.tar"},
      {"/x/.hidden", ".hidden", "/x", "", "/x/.hidden"},
      {"/x/..m4a", "..m4a", "/x", "m4a", "/x/."},
      {"/x/name.", "name.", "/x", "", "/x/name"},
      {"/x/folder/", "folder", "/x", "", "/x/folder"},
      {"/a", "a", "/", "", "/a"},
      {"/", "/", "/", "", "/"},
      {"plain", "plain", ".", "", "plain"},
      {"/x//y.aif", "y.aif", "/x", "aif", "/x//y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathComponents::lastPathComponent(c.path), c.last);
    EXPECT_EQ(PathComponents::deletingLastPathComponent(c.path), c.parent);
    EXPECT_EQ(PathComponents::pathExtension(c.path), c.extension);
    EXPECT_EQ(PathComponents::deletingPathExtension(c.path), c.withoutExtension);
  }
}

// The folder's trailing slash and the name's leading slash are merged into one, and an empty
// folder gives the name alone.
TEST(PathComponentsTest, JoinsWithExactlyOneSlash) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/a", "b.m4a", "/a/b.m4a"}, {"/a/", "b", "/a/b"}, {"/", "b", "/b"},
      {"", "b", "b"},              {"/a", "/b", "/a/b"}, {".", "b", "./b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(PathComponents::appendingPathComponent(c.folder, c.name), c.joined);
  }
}

// For these paths, which have no trailing slash, joining the parent and the last component gives
// back the original text; "/a" goes through "/" and "a".
TEST(PathComponentsTest, FolderAndNameRebuildThePath) {
  for (const char* path : {"/home/me.old/Take 1.m4a", "/a", "rel/x.y"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PathComponents::appendingPathComponent(PathComponents::deletingLastPathComponent(path),
                                                     PathComponents::lastPathComponent(path)),
              path);
  }
}

}  // namespace
