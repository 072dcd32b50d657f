#include "shell/wifi/CustomHTTPConnection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIImage.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; nullopt for a broken escape. The bytes may be any: names on disk need not be UTF-8.
std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string percentEncode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The pieces of `text` around each occurrence of `placeholder` (any letter case), left to right.
std::vector<std::string> cutAt(const std::string& text, const std::string& placeholder) {
  const std::string needle = lowercase(placeholder);
  const std::string lower = lowercase(text);
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + needle.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// Replaces every occurrence of `placeholder` (any letter case) by `value`; inserted text is not rescanned.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  const auto pieces = cutAt(text, placeholder);
  std::string out = pieces.front();
  for (size_t i = 1; i < pieces.size(); ++i) out.append(value).append(pieces[i]);
  text = std::move(out);
}

// A page's bytes as they are written: whole, so that the server sends them without a copy.
using Bytes = std::vector<uint8_t>;

void put(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// `text` HTML-escaped, as CustomHTTPConnection::htmlEscape gives it.
void putEscaped(Bytes& out, std::string_view text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    put(out, text.substr(from, i - from));
    put(out, entity);
    from = i + 1;
  }
  put(out, text.substr(from));
}

bool isDirectory(const std::string& path, bool* exists) {
  struct stat st {};
  *exists = ::stat(path.c_str(), &st) == 0;
  return *exists && S_ISDIR(st.st_mode);
}

void putImageCell(Bytes& out, const std::string& link, const std::string& image, bool border) {
  auto icon = UIImage::imageNamed(image);
  int width = icon ? static_cast<int>(icon->size().width) : 0;
  int height = icon ? static_cast<int>(icon->size().height) : 0;
  put(out, "<td align=\"center\"");
  if (border) put(out, " style=\"border-right:0.5px solid;\"");
  put(out, " valign=\"middle\" width=\"80\"><a href=\"");
  putEscaped(out, link);
  put(out, "\"><img src=\"/");
  put(out, image);
  put(out, ".png\" width=\"");
  put(out, std::to_string(width));
  put(out, "\" height=\"");
  put(out, std::to_string(height));
  put(out, "\" style=\"border:0px;\" /></a></td>");
}

// A name as a page shows it: each sequence that is not valid UTF-8 becomes U+FFFD.
std::string readable(const std::string& name) { return isValidUtf8(name) ? name : fromUtf16(toUtf16(name)); }

// What a target names: a library node, or, beyond the nodes, `names` below the deepest node on the
// way. The library lists no name that is not valid UTF-8, so such a name, and everything below it,
// is reached by opening it beneath the node's root (LibraryFiles::openBeneath, as nodes are opened).
struct Place {
  RecordItem::Ptr node;
  std::vector<std::string> names;  // empty: the node itself
};

// Whether a name the library does not list may be served: what the library would list, a folder or
// a recording, never the "Inbox" folder.
bool servable(const std::string& name, bool folder) {
  return name != "Inbox" && (folder || RecordsManager::isSupportedFile(name));
}

// `place` opened beneath its node's root with `flags`; -1 when it leads out of the root or cannot be opened.
int openPlace(const Place& place, int flags) {
  if (place.names.empty()) return place.node->openInRoot(flags);
  std::vector<std::string> path = place.names;
  RecordItem::Ptr top = place.node;
  for (auto up = top->parent(); up; up = up->parent()) {
    path.insert(path.begin(), top->filename());
    top = up;
  }
  std::string relative;
  for (const auto& name : path) relative += (relative.empty() ? "" : "/") + name;
  return LibraryFiles::openBeneath(top->fullPath(), relative, flags);
}

std::string linkForPlace(const Place& place) {
  std::string link = CustomHTTPConnection::linkForItem(place.node);
  for (const auto& name : place.names) link += "/" + percentEncode(name);
  return link;
}

// A row of a folder's page.
struct Row {
  bool folder = false;
  std::string link, name, intro;  // name and intro as shown, not yet escaped
  int64_t modified = 0;
};

// The rows of the entries of `folder` (an open descriptor of `place`) that the library does not
// list: with `unlistedOnly`, the names that are not valid UTF-8 (the rest are the node's children);
// else every servable name. Folders first, then files newest first, as the library orders them.
// A folder's row tells no count: counting would walk everything beneath it.
std::vector<Row> rowsBeyond(const Place& place, int folder, bool unlistedOnly) {
  std::vector<Row> rows;
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return rows;
  }
  const std::string link = linkForPlace(place);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || (unlistedOnly && isValidUtf8(name))) continue;
    Place inner = place;
    inner.names.push_back(name);
    const int fd = openPlace(inner, O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    const bool isFolder = known && S_ISDIR(st.st_mode);
    if (!known || !(isFolder || S_ISREG(st.st_mode)) || !servable(name, isFolder)) continue;
    Row row;
    row.folder = isFolder;
    row.link = link + "/" + percentEncode(name);
    row.name = readable(isFolder ? name : PathComponents::deletingPathExtension(name));
    if (!isFolder)
      row.intro = LibraryFiles::uppercaseASCII(PathComponents::pathExtension(name)) +
                  RecordsManager::displayComponentsSeparator() + Helper::shared().displaySize(uint64_t(st.st_size));
    row.modified = st.st_mtime;
    rows.push_back(std::move(row));
  }
  ::closedir(dir);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.folder != b.folder ? a.folder : a.modified > b.modified;
  });
  return rows;
}

// Whether the trash holds an item: a recording the library counts, or an item of its own that the
// library does not list (a file or folder whose name is not UTF-8).
bool trashHoldsItems(const RecordItem::Ptr& trash) {
  if (trash->count() >= 1) return true;
  for (const auto& wrapper : trash->children())
    if (wrapper->children().empty())
      if (const int fd = wrapper->openInRoot(O_RDONLY | O_DIRECTORY); fd >= 0) {
        const bool found = !rowsBeyond(Place{wrapper, {}}, fd, true).empty();
        ::close(fd);
        if (found) return true;
      }
  return false;
}

// The content of a folder's page: the roots' icons, a back link (none when empty), the heading and
// the rows.
void putContent(Bytes& out, const std::string& backLink, const std::string& heading, const std::vector<Row>& rows,
                const std::string& introColor) {
  RecordsManager& store = RecordsManager::shared();
  put(out, "<table cellpadding=\"6\" cellspacing=\"0\" style=\"border:0.5px solid;\">");
  put(out, "<tr>");
  putImageCell(out, "/" + percentEncode(store.localName()), "device", true);
  bool cloudExists = false;
  if (auto cloud = store.cloudRoot()) isDirectory(cloud->fullPath(), &cloudExists);
  if (cloudExists) putImageCell(out, "/" + percentEncode(RecordsManager::cloudName()), "icloud", true);
  putImageCell(out, "/" + percentEncode(RecordsManager::remindersName()), "reminders", true);
  auto trash = store.trashRoot();
  putImageCell(out, "/" + percentEncode(RecordsManager::trashName()),
               trash && trashHoldsItems(trash) ? "trash" : "trash_empty", false);
  put(out, "</tr></table><br />");
  put(out, "<table cellpadding=\"6\" cellspacing=\"0\" border=\"0\" width=\"100%\">");
  put(out, "<tr><td width=\"30px\" align=\"center\" valign=\"top\">");
  if (!backLink.empty()) {
    put(out, "<a href=\"");
    putEscaped(out, backLink);
    put(out, "\"><img src=\"/back.png\" border=\"0\" width=\"18\" height=\"18\" style=\"border:0px;\" /></a>");
  }
  put(out, "</td>");
  put(out, "<td style=\"font-size:12px;\"><font color=\"");
  put(out, introColor);
  put(out, "\"><strong>");
  putEscaped(out, heading);
  put(out, "</strong></font></td><td></td></tr>");
  for (const Row& row : rows) {
    put(out, "<tr><td width=\"30px\" align=\"center\" valign=\"top\">");
    put(out, row.folder ? "<img src=\"/folder.png\" border=\"0\" width=\"20\" height=\"20\" />"
                        : "<img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" />");
    put(out, "</td>");
    put(out, "<td style=\"font-size:12px;\"><a href=\"");
    putEscaped(out, row.link);
    put(out, "\">");
    putEscaped(out, row.name);
    put(out, "</a><br /><font color=\"");
    put(out, introColor);
    put(out, "\">");
    putEscaped(out, row.intro);
    put(out, "</font></td></tr>");
  }
  put(out, "<tr><td></td></tr></table>");
}

// The page template with its small placeholders filled, cut where the folder's content goes.
struct PageFrame {
  std::vector<std::string> pieces;  // the content goes between each two
  size_t size = 0;                  // of the pieces together
};

// The template as last read (read again when its file changes) and the frame last made of it.
struct TemplateCache {
  std::mutex mutex;
  std::string path;
  struct stat seen {};
  std::string text;
  std::vector<std::string> values;  // the placeholders' values the frame was filled with
  std::shared_ptr<const PageFrame> frame;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;  // a change of rights too
}

// The frame of the "index.html" template for these values of "%title%", "%note_color%", "%note%"
// and "%link_color%"; null when there is no template. Filled in that order, then cut at "%content%",
// as replacing each in turn over the whole page did.
std::shared_ptr<const PageFrame> pageFrame(const std::vector<std::string>& values) {
  static TemplateCache cache;
  const std::string path = NSBundle::mainBundle().resourcePath() + "/index.html";
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::lock_guard lock(cache.mutex);
  if (!exists) {
    cache.path.clear();
    cache.text.clear();
    cache.frame.reset();
    return nullptr;
  }
  if (path != cache.path || !sameFile(st, cache.seen)) {
    std::ifstream in(path, std::ios::binary);
    cache.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    cache.path = path;
    cache.seen = st;
    cache.frame.reset();
  }
  if (cache.text.empty()) return nullptr;
  if (!cache.frame || values != cache.values) {
    static const char* const placeholders[] = {"%title%", "%note_color%", "%note%", "%link_color%"};
    std::string text = cache.text;
    for (size_t i = 0; i < std::size(placeholders); ++i) replaceAll(text, placeholders[i], values[i]);
    auto frame = std::make_shared<PageFrame>();
    frame->pieces = cutAt(text, "%content%");
    for (const auto& piece : frame->pieces) frame->size += piece.size();
    cache.values = values;
    cache.frame = std::move(frame);
  }
  return cache.frame;
}

// The page of a folder: the template around its content. Empty when there is no template.
Bytes folderPage(const std::string& backLink, const std::string& heading, const std::vector<Row>& rows) {
  Helper& helper = Helper::shared();
  UIAppearance& look = UIAppearance::shared();
  const auto escape = CustomHTTPConnection::htmlEscape;
  auto bundleName = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName");
  const auto frame = pageFrame({escape(bundleName.stringValue().value_or("Murmelio")),
                                escape(helper.hexStringWithColor(look.barBackgroundColor())),
                                escape(NSLocalizedString("Download")),
                                escape(helper.hexStringWithColor(look.textColor()))});
  if (!frame) {
    NSLog("The page template %@ cannot be read", std::string("index.html"));
    return {};
  }
  const std::string introColor = escape(helper.hexStringWithColor(look.disabledTintColor()));
  // Room for the content at once (a row's markup is about 220 bytes besides its texts), so that the
  // page is not copied as it grows; the buffer is one the server kept from an answer it sent.
  size_t estimate = 2048 + heading.size() + backLink.size();
  for (const Row& row : rows) estimate += 256 + row.link.size() + row.name.size() + row.intro.size();
  Bytes page = HTTPResponse::bodyBuffer(frame->size + estimate * (frame->pieces.size() - 1));
  size_t contentFrom = 0, contentSize = 0;
  for (size_t i = 0; i < frame->pieces.size(); ++i) {
    if (i == 1) {
      contentFrom = page.size();
      putContent(page, backLink, heading, rows, introColor);
      contentSize = page.size() - contentFrom;
    } else if (i > 1) {  // the same content again, as every placeholder was replaced
      const Bytes content(page.begin() + std::ptrdiff_t(contentFrom),
                          page.begin() + std::ptrdiff_t(contentFrom + contentSize));
      page.insert(page.end(), content.begin(), content.end());
    }
    put(page, frame->pieces[i]);
  }
  return page;
}

// The page of a folder beyond the library's nodes (`folder` its open descriptor). An item of the
// trash leads back to the trash, as the library's items there do.
Bytes pageBeyond(const Place& place, int folder) {
  Place up = place;
  up.names.pop_back();
  auto trash = RecordsManager::shared().trashRoot();
  const bool trashItem = up.names.empty() && trash && place.node->parent() == trash;
  std::string heading = place.node->displayKey();
  for (const auto& name : place.names) heading += RecordsManager::displayComponentsSeparator() + readable(name);
  return folderPage(trashItem ? CustomHTTPConnection::linkForItem(trash) : linkForPlace(up), heading,
                    rowsBeyond(place, folder, false));
}

std::optional<Place> placeOfTarget(const std::string& target) {
  auto components = CustomHTTPConnection::componentsOfTarget(target);
  if (!components) return std::nullopt;
  RecordsManager& store = RecordsManager::shared();
  const std::string& first = components->front();
  Place place;
  if (fixedIsEqualToString(first, RecordsManager::cloudName()))
    place.node = store.cloudRoot();
  else if (fixedIsEqualToString(first, RecordsManager::remindersName()))
    place.node = store.remindersRoot();
  else if (fixedIsEqualToString(first, RecordsManager::trashName()))
    place.node = store.trashRoot();
  else
    place.node = store.localRoot();
  if (!place.node) return std::nullopt;
  for (size_t i = 1; i < components->size(); ++i) {
    const std::string& name = (*components)[i];
    if (place.names.empty()) {
      if (auto child = place.node->childWithFilename(name)) {
        place.node = std::move(child);
        continue;
      }
      // A valid name the library does not list is one it refuses (a side file, a link out, ...).
      if (isValidUtf8(name)) return std::nullopt;
    }
    if (name == "Inbox") return std::nullopt;
    place.names.push_back(name);
  }
  return place;
}

}  // namespace

const std::vector<std::string>& CustomHTTPConnection::imageNames() {
  static const std::vector<std::string> names = {"device", "icloud",  "reminders", "trash",
                                                 "trash_empty", "back", "folder", "play"};
  return names;
}

std::string CustomHTTPConnection::htmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> CustomHTTPConnection::componentsOfTarget(const std::string& target) {
  std::string path = target.substr(0, target.find_first_of("?#"));
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return std::vector<std::string>{""};
  std::vector<std::string> components;
  size_t from = 0;
  while (true) {
    size_t slash = path.find('/', from);
    std::string raw = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    auto decoded = percentDecode(raw);
    if (!decoded || decoded->empty() || *decoded == "." || *decoded == ".." ||
        decoded->find_first_of(std::string("/\0", 2)) != std::string::npos)
      return std::nullopt;
    components.push_back(std::move(*decoded));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return components;
}

std::optional<std::string> CustomHTTPConnection::imageNameForTarget(const std::string& target) {
  auto components = componentsOfTarget(target);
  if (!components || components->size() != 1) return std::nullopt;
  const std::string& name = components->front();
  if (name.size() < 4 || lowercase(name.substr(name.size() - 4)) != ".png") return std::nullopt;
  return name;
}

RecordItem::Ptr CustomHTTPConnection::itemForTarget(const std::string& target) {
  auto place = placeOfTarget(target);
  return place && place->names.empty() ? place->node : nullptr;
}

std::string CustomHTTPConnection::linkForItem(const RecordItem::Ptr& item) {
  std::string key = item->key();
  std::string link;
  size_t from = 0;
  while (true) {
    size_t slash = key.find('/', from);
    link += "/" + percentEncode(key.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return link;
}

std::vector<uint8_t> CustomHTTPConnection::createBrowseableIndex(const RecordItem::Ptr& folder) {
  auto trash = RecordsManager::shared().trashRoot();
  std::string backLink;
  if (auto parent = folder->parent()) backLink = linkForItem(trash && parent->parent() == trash ? trash : parent);
  std::vector<Row> rows;
  for (RecordItem::Ptr child : folder->children()) {
    if (trash && folder == trash) {
      auto inner = child->children();
      if (inner.empty()) {
        // The item's own file or folder may be one the library does not list (its name is not UTF-8).
        if (const int fd = child->openInRoot(O_RDONLY | O_DIRECTORY); fd >= 0) {
          auto beyond = rowsBeyond(Place{child, {}}, fd, true);
          ::close(fd);
          if (!beyond.empty()) rows.push_back(std::move(beyond.front()));
        }
        continue;
      }
      child = inner.front();
    }
    rows.push_back({child->isFolder(), linkForItem(child), child->displayFilename(), child->displayIntro()});
  }
  // The names the library leaves out for not being UTF-8 (the trash lists its items' own folders).
  if (folder != trash)
    if (const int fd = folder->openInRoot(O_RDONLY | O_DIRECTORY); fd >= 0) {
      auto beyond = rowsBeyond(Place{folder, {}}, fd, true);
      ::close(fd);
      const auto firstFile = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return !row.folder; });
      const auto beyondFiles = std::find_if(beyond.begin(), beyond.end(), [](const Row& row) { return !row.folder; });
      rows.insert(firstFile, beyond.begin(), beyondFiles);
      rows.insert(rows.end(), beyondFiles, beyond.end());
    }
  return folderPage(backLink, folder->fullDisplayIntro(), rows);
}

HTTPResponse CustomHTTPConnection::httpResponseForRequest(const HTTPRequest& request, WiFiTransferAuth* auth) {
  if (auth)
    if (auto refused = auth->refusal(request)) return *refused;
  if (auto image = imageNameForTarget(request.target)) {
    std::string base = image->substr(0, image->size() - 4);
    const auto& names = imageNames();
    if (std::find(names.begin(), names.end(), base) == names.end()) return HTTPResponse::notFound();
    auto icon = UIImage::imageNamed(base);
    // Template icons are drawn in white for the view showing them to tint; on the page they take
    // the links' colour, or they would vanish on its white background.
    if (icon && icon->renderingMode() == UIImageRenderingMode::AlwaysTemplate) {
      UIAppearance& look = UIAppearance::shared();
      icon = look.imageWithTintColor(look.textColor(), icon);
    }
    auto png = icon ? UIImagePNGRepresentation(icon) : std::vector<uint8_t>{};
    if (png.empty()) return HTTPResponse::notFound();
    return HTTPResponse::data("image/png", std::move(png));
  }
  const auto place = placeOfTarget(request.target);
  if (!place) return HTTPResponse::notFound();
  // Opened beneath its library root and served from that descriptor: a link leading out of the root,
  // or a folder on the way swapped for one, gives 404 (nothing is checked by path and opened again).
  const int fd = openPlace(*place, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return HTTPResponse::notFound();
  auto opened = std::make_shared<HTTPResponse::OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return HTTPResponse::notFound();
  if (!place->names.empty() && !servable(place->names.back(), S_ISDIR(st.st_mode))) return HTTPResponse::notFound();
  if (S_ISDIR(st.st_mode)) {
    auto page = place->names.empty() ? createBrowseableIndex(place->node) : pageBeyond(*place, fd);
    if (page.empty()) {
      HTTPResponse failed;
      failed.status = 500;
      return failed;
    }
    return HTTPResponse::data("text/html; charset=utf-8", std::move(page));
  }
  if (!S_ISREG(st.st_mode)) return HTTPResponse::notFound();
  HTTPResponse download;
  download.status = 200;
  download.contentType = "application/force-download;";
  download.openFile = std::move(opened);
  download.headers.emplace_back("Content-Disposition", "attachment;");
  return download;
}
