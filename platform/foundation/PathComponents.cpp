/*
 * Works on paths as string views. Each operation first drops trailing slashes, then finds the last
 * slash (and, for extensions, the last dot) by reverse search and cuts the text there.
 */
#include "platform/foundation/PathComponents.h"

namespace {

// `path` without trailing slashes, but a path made of slashes only keeps one.
std::string_view trimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The offset of the extension's dot in `path`, or npos when the last component has none.
size_t extensionDot(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // dot <= nameStart rejects a dot in a folder name ("/x.y/a": dot at 2, name starts at 5) and a
  // leading dot (".hidden": both 0).
  if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string PathComponents::lastPathComponent(std::string_view path) {
  path = trimTrailingSlashes(path);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  // With no slash the whole text is the name, so "" gives "".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathComponents::deletingLastPathComponent(std::string_view path) {
  path = trimTrailingSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // The folder's own trailing slashes go too: "a//b" gives "a".
  return std::string(trimTrailingSlashes(path.substr(0, slash)));
}

std::string PathComponents::pathExtension(std::string_view path) {
  path = trimTrailingSlashes(path);
  const size_t dot = extensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string PathComponents::deletingPathExtension(std::string_view path) {
  path = trimTrailingSlashes(path);
  const size_t dot = extensionDot(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string PathComponents::appendingPathComponent(std::string_view folder, std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}
