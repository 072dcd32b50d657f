#pragma once
// Splitting and joining of slash-separated paths as text, without touching the file system.
//
// The extension belongs to the last component only: a dot in a folder's name is never an
// extension, and a name that begins with its only dot (".hidden") has none.
#include <string>
#include <string_view>

class PathComponents {
 public:
  // The last component: "/a/b.m4a" -> "b.m4a"; trailing slashes are ignored ("/a/b/" -> "b");
  // "/" stays "/".
  static std::string lastPathComponent(std::string_view path);
  // The folder holding the last component: "/a/b" -> "/a", "/a" -> "/", "b" -> "." (the current
  // folder, so that joining a name to it still names a file beside `path`).
  static std::string deletingLastPathComponent(std::string_view path);
  // The last component's extension without its dot: "a/b.tar.gz" -> "gz"; "" when it has none.
  static std::string pathExtension(std::string_view path);
  // `path` without the last component's extension: "/x.y/a.tar.gz" -> "/x.y/a.tar".
  static std::string deletingPathExtension(std::string_view path);
  // `folder` + "/" + `name` with exactly one slash between them; `name` alone when `folder` is empty.
  static std::string appendingPathComponent(std::string_view folder, std::string_view name);
};
