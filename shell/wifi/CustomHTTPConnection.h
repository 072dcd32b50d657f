#pragma once
// The Wi-Fi transfer's answer to every browser request: a request target maps to a library folder
// (its page), a library file (a download), or one of the page's fixed icons. Everything else is 404.
//
// Targets are read strictly: the query is cut from the raw target before any decoding, one leading
// "/" or "\" is dropped, a raw "\" counts as "/", and then every decoded component that is empty,
// "." or "..", holds "/" or NUL, or has a broken escape gives 404 (the lone empty component of "/"
// names the local root). A decoded "%5C" is a "\" within its name. Links escape every byte but the
// unreserved ones. A name is looked up among a folder's children (as UTF-8 text: canonically equal
// forms match). The library lists no name that is not valid UTF-8, so the pages list those beside
// the children, each bad sequence shown as U+FFFD and linked by its raw bytes, when they name what
// the library would list (a folder other than "Inbox", or a recording); a link to one, and anything
// below such a folder, names those raw bytes. The trash lists an item whose file or folder has such a
// name by that file or folder, as it lists the others (its page leads back to the trash), and an item
// of that kind alone makes the trash's icon the full one. Whatever a target names is opened beneath its library
// root (links followed only while they stay inside it) and served from that descriptor, so nothing
// outside the library roots is served. Every text put into a page is HTML-escaped.
//
// With a passcode set, requests need HTTP basic authentication with that passcode (any user name),
// checked by the WiFiTransferAuth that the server holds.
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "library/RecordItem.h"
#include "platform/services/HTTPServer.h"
#include "shell/wifi/WiFiTransferAuth.h"

class CustomHTTPConnection {
 public:
  // The server's request hook; `auth` may be null (no passcode check, used by the page tests).
  static HTTPResponse httpResponseForRequest(const HTTPRequest& request, WiFiTransferAuth* auth);
  // The library item a request target names, or null.
  static RecordItem::Ptr itemForTarget(const std::string& target);
  // The fixed icon a target names ("/back.png"), or nullopt when the target names no icon.
  static std::optional<std::string> imageNameForTarget(const std::string& target);
  // The bytes of the folder page of `folder` (the filled "index.html" template, read once and again
  // when the file changes); empty when there is no template.
  static std::vector<uint8_t> createBrowseableIndex(const RecordItem::Ptr& folder);

  // The decoded components of a raw target, or nullopt when one breaks the rules above.
  static std::optional<std::vector<std::string>> componentsOfTarget(const std::string& target);
  static std::string htmlEscape(const std::string& text);
  // The link to an item: "/" and its key's components, each percent-encoded (unreserved kept).
  static std::string linkForItem(const RecordItem::Ptr& item);
  // The interface icons the pages use; no other image is served.
  static const std::vector<std::string>& imageNames();
};
