#pragma once
// The library's window onto audio-file tags: the comment text of a file, where a recording's markers
// live. The audio engine's tag reader installs itself at start-up; until one is installed no format
// carries a comment, so items report that they cannot hold markers.
//
// Threads: implementations must be safe to call from any thread (each call opens its own file).
#include <memory>
#include <optional>
#include <string>

class CommentTags {
 public:
  virtual ~CommentTags() = default;
  // Whether files with this extension (any case) carry a comment.
  virtual bool supportsComment(const std::string& extension) const = 0;
  // The comment of the file; nothing for a file without one or one that cannot be read.
  virtual std::optional<std::string> commentWithPath(const std::string& path) = 0;
  // Replaces the comment; false (logged) when the file could not be written.
  virtual bool updateComment(const std::string& comment, const std::string& path) = 0;

  // The installed tag reader, or null.
  static std::shared_ptr<CommentTags> current();
  static void setCurrent(std::shared_ptr<CommentTags> tags);
};
