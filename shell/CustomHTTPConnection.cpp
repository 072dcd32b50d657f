/*
 * Serves a small web site over the library: each request is either refused by the optional auth,
 * answered with one of a fixed set of PNG icons, or mapped to a library item. A target is split
 * into decoded path segments by componentsOfTarget, and itemForTarget walks them from a root
 * chosen by the first segment. A folder gets an HTML page built by createBrowseableIndex from the
 * bundled index.html template, and a regular file is sent as an attachment from the descriptor
 * opened for it. Links in the page come from linkForItem, which percent-encodes each segment of an
 * item's key so that componentsOfTarget decodes them back to the same names.
 */
#include "shell/CustomHTTPConnection.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIImage.h"

namespace {

// Maps one hex digit of either case to 0–15, for example 'b' to 11, and anything else to -1 so the
// caller can reject the escape.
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
    // An escape needs two more characters after the '%'. For "%4" (size 2, i = 0) this test is 2
    // >= 2, so nullopt; for "%41" it passes.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // The two digits make one byte, for example "%2F" gives 2 * 16 + 15 = 47, a '/', which
    // componentsOfTarget rejects after decoding.
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's ++i then moves past the escape.
    i += 2;
  }
  return out;
}

// Keeps only letters, digits and "-._~", and writes every other byte as %XX in upper case. A space
// becomes "%20".
std::string percentEncode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps c >> 4 within 0–15, so a byte such as 0xC3 becomes "%C3"
  // rather than indexing outside digits.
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

// Lowers byte by byte through unsigned char, so the result has exactly the length of the input.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Replaces every occurrence of `placeholder` (any letter case) by `value`; inserted text is not rescanned.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  const std::string needle = lowercase(placeholder);
  // Matching runs on a lowered copy, while the text is copied from the original. This works only
  // because lowercase keeps every offset unchanged.
  std::string lower = lowercase(text);
  std::string out;
  size_t from = 0;
  // Each search starts at the end of the previous match. The replacement goes into out, not into
  // text, so it is never searched. For example, "A%TITLE%B" with "%title%" gives "A" + value +
  // "B".
  for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, from)) {
    out.append(text, from, at - from);
    out += value;
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// stat follows links, so a link to a folder counts as a folder. *exists is set whatever the
// result.
bool isDirectory(const std::string& path, bool* exists) {
  struct stat st {};
  *exists = ::stat(path.c_str(), &st) == 0;
  return *exists && S_ISDIR(st.st_mode);
}

// The icon's size in points sizes the <img> tag, and 0 × 0 is used when the image is missing. Only
// the link is escaped; image is one of the fixed icon names.
std::string imageCell(const std::string& link, const std::string& image, bool border) {
  auto icon = UIImage::imageNamed(image);
  int width = icon ? static_cast<int>(icon->size().width) : 0;
  int height = icon ? static_cast<int>(icon->size().height) : 0;
  return std::string("<td align=\"center\"") + (border ? " style=\"border-right:0.5px solid;\"" : "") +
         " valign=\"middle\" width=\"80\"><a href=\"" + CustomHTTPConnection::htmlEscape(link) + "\"><img src=\"/" +
         image + ".png\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" style=\"border:0px;\" /></a></td>";
}

}  // namespace

// These are the only icons httpResponseForRequest serves. Any other ".png" target gets 404 even
// when an image of that name exists.
const std::vector<std::string>& CustomHTTPConnection::imageNames() {
  static const std::vector<std::string> names = {"device", "icloud",  "reminders", "trash",
                                                 "trash_empty", "back", "folder", "play"};
  return names;
}

// Escaping these five characters is enough for element text and for attribute values in either
// kind of quote.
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
  // The query and fragment are dropped, one leading slash or backslash is removed, and backslashes
  // then count as separators. For example, "/Music\My%20Song.mp3?x=1" gives ["Music", "My
  // Song.mp3"].
  std::string path = target.substr(0, target.find_first_of("?#"));
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The site root ("/" or an empty target) yields one empty component, so the empty-segment rule
  // below does not reject it.
  if (path.empty()) return std::vector<std::string>{""};
  std::vector<std::string> components;
  size_t from = 0;
  while (true) {
    size_t slash = path.find('/', from);
    std::string raw = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    // Each segment is decoded only after splitting, so an encoded slash cannot add a level. The
    // whole target is refused when a segment is badly escaped, empty (as in "a//b" or a trailing
    // slash), "." or "..", or when it decodes to a '/' or a NUL.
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
  // Accepts exactly one segment ending in ".png" in any case and returns it with its case
  // unchanged. "/BACK.PNG" then fails the case-sensitive name check in httpResponseForRequest.
  if (name.size() < 4 || lowercase(name.substr(name.size() - 4)) != ".png") return std::nullopt;
  return name;
}

RecordItem::Ptr CustomHTTPConnection::itemForTarget(const std::string& target) {
  auto components = componentsOfTarget(target);
  if (!components) return nullptr;
  RecordsManager& store = RecordsManager::shared();
  const std::string& first = components->front();
  RecordItem::Ptr item;
  // The first segment picks the cloud, reminders or trash root by name. Any other first segment,
  // including the local name used in the page's links, selects the local root.
  if (fixedIsEqualToString(first, RecordsManager::cloudName()))
    item = store.cloudRoot();
  else if (fixedIsEqualToString(first, RecordsManager::remindersName()))
    item = store.remindersRoot();
  else if (fixedIsEqualToString(first, RecordsManager::trashName()))
    item = store.trashRoot();
  else
    item = store.localRoot();
  // The walk starts at index 1 whatever root was chosen, so the first segment is never looked up
  // as a child. The result is null as soon as a name is missing.
  for (size_t i = 1; item && i < components->size(); ++i) item = item->childWithFilename((*components)[i]);
  return item;
}

std::string CustomHTTPConnection::linkForItem(const RecordItem::Ptr& item) {
  std::string key = item->key();
  std::string link;
  size_t from = 0;
  while (true) {
    size_t slash = key.find('/', from);
    // Each part of the key between slashes is encoded on its own and prefixed with "/". For
    // example, "Local/My Song.mp3" becomes "/Local/My%20Song.mp3".
    link += "/" + percentEncode(key.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return link;
}

std::string CustomHTTPConnection::createBrowseableIndex(const RecordItem::Ptr& folder) {
  auto templatePath = NSBundle::mainBundle().pathForResource("index", "html");
  std::string page;
  if (templatePath) {
    std::ifstream in(*templatePath, std::ios::binary);
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A missing or empty template yields an empty page, which httpResponseForRequest answers with
  // status 500.
  if (page.empty()) {
    NSLog("The page template %@ cannot be read", std::string("index.html"));
    return {};
  }
  RecordsManager& store = RecordsManager::shared();
  Helper& helper = Helper::shared();
  UIAppearance& look = UIAppearance::shared();
  const std::string intro = htmlEscape(helper.hexStringWithColor(look.disabledTintColor()));
  std::string c;
  c += "<table cellpadding=\"6\" cellspacing=\"0\" style=\"border:0.5px solid;\">";
  c += "<tr>";
  c += imageCell("/" + percentEncode(store.localName()), "device", true);
  bool cloudExists = false;
  // The cloud icon appears only when the cloud root's path exists and is a folder.
  if (auto cloud = store.cloudRoot()) isDirectory(cloud->fullPath(), &cloudExists);
  if (cloudExists) c += imageCell("/" + percentEncode(RecordsManager::cloudName()), "icloud", true);
  c += imageCell("/" + percentEncode(RecordsManager::remindersName()), "reminders", true);
  auto trash = store.trashRoot();
  c += imageCell("/" + percentEncode(RecordsManager::trashName()),
                 trash && trash->count() >= 1 ? "trash" : "trash_empty", false);
  c += "</tr></table><br />";
  c += "<table cellpadding=\"6\" cellspacing=\"0\" border=\"0\" width=\"100%\">";
  c += "<tr><td width=\"30px\" align=\"center\" valign=\"top\">";
  if (auto parent = folder->parent()) {
    RecordItem::Ptr target = parent;
    // Trash entries are listed through their first child (see the loop below). From an item
    // directly inside a trash entry, the back link skips that entry and returns to the trash
    // itself.
    if (trash && parent->parent() == trash) target = trash;
    c += "<a href=\"" + htmlEscape(linkForItem(target)) +
         "\"><img src=\"/back.png\" border=\"0\" width=\"18\" height=\"18\" style=\"border:0px;\" /></a>";
  }
  c += "</td>";
  c += "<td style=\"font-size:12px;\"><font color=\"" + intro + "\"><strong>" + htmlEscape(folder->fullDisplayIntro());
  c += "</strong></font></td><td></td></tr>";
  for (RecordItem::Ptr child : folder->children()) {
    // Inside the trash, each row shows the entry's first child instead of the entry itself.
    // Entries with no children are left out.
    if (trash && folder == trash) {
      auto inner = child->children();
      if (inner.empty()) continue;
      child = inner.front();
    }
    c += "<tr><td width=\"30px\" align=\"center\" valign=\"top\">";
    c += child->isFolder() ? "<img src=\"/folder.png\" border=\"0\" width=\"20\" height=\"20\" />"
                           : "<img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" />";
    c += "</td>";
    c += "<td style=\"font-size:12px;\"><a href=\"" + htmlEscape(linkForItem(child)) + "\">" +
         htmlEscape(child->displayFilename());
    c += "</a><br /><font color=\"" + intro + "\">" + htmlEscape(child->displayIntro());
    c += "</font></td></tr>";
  }
  c += "<tr><td></td></tr></table>";

  auto bundleName = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName");
  replaceAll(page, "%title%", htmlEscape(bundleName.stringValue().value_or("Murmelio")));
  replaceAll(page, "%note_color%", htmlEscape(helper.hexStringWithColor(look.barBackgroundColor())));
  replaceAll(page, "%note%", htmlEscape(NSLocalizedString("Download")));
  replaceAll(page, "%link_color%", htmlEscape(helper.hexStringWithColor(look.textColor())));
  // The content goes in last and unescaped, because it is built HTML. Coming last also means
  // placeholder text in a file name is never replaced.
  replaceAll(page, "%content%", c);
  return page;
}

// The checks run in a fixed order: auth refusal, then icon names, then library items. Every other
// failure gives 404, and only a template that cannot be read gives 500.
HTTPResponse CustomHTTPConnection::httpResponseForRequest(const HTTPRequest& request, WiFiTransferAuth* auth) {
  if (auth)
    if (auto refused = auth->refusal(request)) return *refused;
  if (auto image = imageNameForTarget(request.target)) {
    std::string base = image->substr(0, image->size() - 4);
    const auto& names = imageNames();
    // The name is compared exactly against imageNames, so only the listed lower-case names are
    // served.
    if (std::find(names.begin(), names.end(), base) == names.end()) return HTTPResponse::notFound();
    auto icon = UIImage::imageNamed(base);
    // Template icons are drawn in white for the view showing them to tint; on the page they take
    // the links' colour, or they would vanish on its white background.
    if (icon && icon->renderingMode() == UIImageRenderingMode::AlwaysTemplate) {
      UIAppearance& look = UIAppearance::shared();
      icon = look.imageWithTintColor(look.textColor(), icon);
    }
    // An icon that is missing or cannot be encoded as PNG answers 404, not an empty image.
    auto png = icon ? UIImagePNGRepresentation(icon) : std::vector<uint8_t>{};
    if (png.empty()) return HTTPResponse::notFound();
    return HTTPResponse::data("image/png", std::move(png));
  }
  RecordItem::Ptr item = itemForTarget(request.target);
  if (!item) return HTTPResponse::notFound();
  // Opened beneath its library root and served from that descriptor: a link leading out of the root,
  // or a folder on the way swapped for one, gives 404 (nothing is checked by path and opened again).
  const int fd = item->openInRoot(O_RDONLY | O_NONBLOCK);
  if (fd < 0) return HTTPResponse::notFound();
  auto opened = std::make_shared<HTTPResponse::OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return HTTPResponse::notFound();
  // For a folder, the descriptor is used only for this type check; the page is built from the
  // item.
  if (S_ISDIR(st.st_mode)) {
    std::string page = createBrowseableIndex(item);
    if (page.empty()) {
      HTTPResponse failed;
      failed.status = 500;
      return failed;
    }
    return HTTPResponse::data("text/html; charset=utf-8", std::vector<uint8_t>(page.begin(), page.end()));
  }
  // Anything that is neither a folder nor a regular file, such as a socket or a device, gets 404.
  if (!S_ISREG(st.st_mode)) return HTTPResponse::notFound();
  HTTPResponse download;
  download.status = 200;
  download.contentType = "application/force-download;";
  download.openFile = std::move(opened);
  // "attachment" makes the browser save the file instead of displaying it.
  download.headers.emplace_back("Content-Disposition", "attachment;");
  return download;
}
