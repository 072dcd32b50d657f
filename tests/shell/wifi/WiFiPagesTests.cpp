// The Wi-Fi transfer pages served to real clients: curl over loopback for listings, downloads,
// ranges, HEAD, methods and passcodes; python's HTML parser for the page markup; a headless
// Chromium that draws a listing page; and a table of traversal, encoding and markup-injection probes
// that must never reach outside the library.
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "library/LibraryFiles.h"
#include "library/Settings.h"
#include "platform/render/InterfaceImages.h"
#include "platform/services/HTTPServer.h"
#include "platform/uikit/UIImage.h"
#include "shell/wifi/CustomHTTPConnection.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Shell {
  int status = -1;
  std::string out;
};

Shell run(const std::string& command) {
  Shell result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), got);
  result.status = ::pclose(pipe);
  return result;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels of a PNG that are mostly opaque and clearly darker than white; -1 when it does not decode.
int opaqueDarkPixels(const fs::path& png) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  int count = -1;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    count = 0;
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);  // premultiplied ARGB
        const uint32_t a = p >> 24, r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
        count += a > 160 && (r + g + b) * 255 < 3 * 160 * a;
      }
  }
  cairo_surface_destroy(image);
  return count;
}

const std::string kSecret = "SECRET-OUTSIDE-THE-LIBRARY-7f3a";
const std::string kScriptName = "<script>alert(1)<script>.m4a";

class WiFiPages : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    InterfaceImages::install();  // the pages' icons are the application's own drawn images
    makeFile(documents() / "Take 1.m4a", 1.7e9, "0123456789abcdefghij");
    makeFile(documents() / kScriptName, 1.7e9 + 1, "x");
    makeFile(documents() / "Quote \"q\" 'a' & b.m4a", 1.7e9 + 2, "y");
    makeFile(documents() / "Folder" / "Inner.m4a", 1.7e9 + 3, "inner");
    makeFile(documents() / "editor" / "Kept.m4a", 1.7e9 + 4, "kept");
    // Files that must never be served: beside and above the library's roots.
    makeFile(documents().parent_path() / "secret.txt", 1.7e9, kSecret);
    makeFile(library() / "secret.txt", 1.7e9, kSecret);
    server_.setBindAddress("127.0.0.1");
    server_.setPort(0);
    server_.setHandler([this](const HTTPRequest& r) { return CustomHTTPConnection::httpResponseForRequest(r, &auth_); });
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    base_ = "http://127.0.0.1:" + std::to_string(server_.listeningPort());
  }
  void TearDown() override {
    server_.stop();
    Settings::shared().setPassword(std::nullopt);
    LibraryTest::TearDown();
  }

  // curl with the given options; prints the status code last.
  // A target starting with "\\" is sent as it is with --request-target.
  Shell curl(const std::string& options, const std::string& path) {
    std::string url = path.rfind("\\", 0) == 0 ? base_ + "/' --request-target '" + path : base_ + path;
    return run("curl -s --path-as-is " + options + " -w '\\n%{http_code}' '" + url + "'");
  }
  static std::string statusOf(const Shell& r) { return r.out.substr(r.out.rfind('\n') + 1); }
  static std::string bodyOf(const Shell& r) { return r.out.substr(0, r.out.rfind('\n')); }

  WiFiTransferAuth auth_;
  HTTPServer server_;
  std::string base_;
};

TEST_F(WiFiPages, ListingIsWellFormedEscapedAndEveryLinkAnswers) {
  Shell page = curl("", "/");
  ASSERT_EQ(statusOf(page), "200");
  std::string html = bodyOf(page);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Quote &quot;q&quot; &#39;a&#39; &amp; b"), std::string::npos);
  for (const char* placeholder : {"%title%", "%content%", "%note%", "%link_color%", "%note_color%"})
    EXPECT_EQ(html.find(placeholder), std::string::npos) << placeholder;

  testsupport::writeFile(testsupport::home() / "page.html", html);
  Shell parsed = run("python3 '" MURMELIO_TEST_SCRIPTS "/check_page.py' < '" + (testsupport::home() / "page.html").string() + "'");
  ASSERT_EQ(parsed.status, 0) << parsed.out;
  std::set<std::string> links;
  std::istringstream lines(parsed.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("LINK ", 0) == 0) links.insert(line.substr(5));
  // The root cells carry their icons' sizes in points.
  const auto device = UIImage::imageNamed("device");
  ASSERT_TRUE(device);
  const std::string size = std::to_string(int(device->size().width));
  EXPECT_NE(html.find("<img src=\"/device.png\" width=\"" + size + "\" height=\"" + size + "\""), std::string::npos);
  // The root cells (no iCloud here: three) and five rows.
  EXPECT_GE(links.size(), 8u) << parsed.out;
  for (const auto& link : links) EXPECT_EQ(statusOf(curl("-o /dev/null", link)), "200") << link;
  // The script-named recording downloads by its link, and its bytes are the file's.
  EXPECT_EQ(bodyOf(curl("", "/" + local() + "/%3Cscript%3Ealert%281%29%3Cscript%3E.m4a")), "x");
}

// One headless Chromium run draws the folder listing: the screenshot has the window's size and
// shows the rows (dark text, and the icons left of the names, on the light page), not an empty or
// error page.
// MURMELIO_KEEP_SCREENSHOT names a file the picture is copied to.
TEST_F(WiFiPages, AHeadlessBrowserDrawsTheListing) {
  if (run("command -v chromium >/dev/null 2>&1").status != 0)
    SKIP_WITHOUT_SERVICE() << "chromium is not installed (scripts/setup installs it)";
  // A folder as a user keeps one (the picture under docs/images is this screenshot).
  const char* names[] = {"Interview with Anna.m4a", "Street noise, Market Square.m4a", "Piano intro (take 3).m4a",
                         "Team meeting 2026-02-13.m4a", "Bird song at dawn.m4a", "Lecture 04 - Acoustics.m4a"};
  for (size_t i = 0; i < std::size(names); ++i)
    makeFile(documents() / "Interviews" / names[i], 1.7e9 + 10 + double(i), std::string(40000 + i * 23000, 'a'));
  const fs::path shot = testsupport::home() / "listing.png";
  const int width = 800, height = 600;
  // --no-sandbox: the tests may run as root, where Chromium refuses its sandbox.
  Shell browser = run("timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run "
                      "--user-data-dir='" + (testsupport::home() / "chromium").string() + "' --screenshot='" +
                      shot.string() + "' --window-size=" + std::to_string(width) + "," + std::to_string(height) +
                      " '" + base_ + "/" + local() + "/Interviews' 2>&1");
  ASSERT_EQ(browser.status, 0) << browser.out;
  ASSERT_TRUE(fs::exists(shot)) << browser.out;
  if (const char* keep = std::getenv("MURMELIO_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), width);
  EXPECT_EQ(cairo_image_surface_get_height(image), height);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xffffff; };
  const uint32_t background = pixel(w - 1, h - 1);
  int differing = 0, dark = 0, rowsWithInk = 0, iconColumn = 0;
  for (int y = 0; y < h; ++y) {
    bool ink = false;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      differing += p != background;
      iconColumn += x < 60 && y > 100 && p != background;  // the rows' icons, left of their names
      const int luma = ((p >> 16 & 0xff) * 299 + (p >> 8 & 0xff) * 587 + (p & 0xff) * 114) / 1000;
      if (luma < 96) dark++, ink = true;
    }
    rowsWithInk += ink;
  }
  cairo_surface_destroy(image);
  EXPECT_GT((background >> 16 & 0xff) + (background >> 8 & 0xff) + (background & 0xff), 3 * 200u) << "a light page";
  EXPECT_GT(differing, w * h / 200) << "the page is blank";
  EXPECT_GT(dark, 500) << "no text drawn";
  EXPECT_GT(rowsWithInk, 60) << "the rows' text spreads down the page";
  EXPECT_GT(iconColumn, 200) << "the rows' icons are not visible";
}

// The bytes of a folder's page, rows of awkward names included: markup and quotes, placeholders of
// the page's template in any case, percent signs, composed and decomposed accents, an emoji, a line
// feed, and names that are not UTF-8 (a recording and a folder); a file the library does not list is
// left out. The page must stay as it was, byte for byte.
// MURMELIO_KEEP_PAGE names a file the page is copied to.
TEST_F(WiFiPages, AFolderPageKeepsItsBytes) {
  const fs::path folder = documents() / "Awkward";
  const struct {
    std::string name;
    std::string content;
  } files[] = {
      {"Take 1.m4a", std::string(1234, 't')},
      {"<i>bold & \"q\" 'a'.m4a", "b"},
      {"%title% %CONTENT% %Note_Color% %note%.wav", std::string(5000, 'p')},
      {"100% sure #1 ?.mp3", "s"},
      {"caf\xc3\xa9 cafe\xcc\x81.m4a", "c"},
      {"lone \xff byte.m4a", "l"},
      {"Line\nFeed.m4a", "f"},
      {"\xf0\x9f\x8e\x99 mic.m4a", "m"},
      {"notes.txt", "n"},
      {"Sub %content%/Inner.m4a", std::string(2048, 'i')},
      {"Sub %content%/Inner 2.wav", "j"},
      {"Odd \xfe folder/In.m4a", "o"},
  };
  for (size_t i = 0; i < std::size(files); ++i) makeFile(folder / files[i].name, 1.7e9 + double(i), files[i].content);
  makeDir(folder / "Empty", 1.7e9 + 20);
  for (const char* sub : {"Sub %content%", "Odd \xfe folder"}) setMtime(folder / sub, 1.7e9 + 21);
  setMtime(folder, 1.7e9 + 22);

  Shell page = curl("", "/" + local() + "/Awkward");
  ASSERT_EQ(statusOf(page), "200");
  const std::string html = bodyOf(page);
  if (const char* keep = std::getenv("MURMELIO_KEEP_PAGE")) testsupport::writeFile(keep, html);
  const std::string expected =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Murmelio</title>\n"
      "<style>\n"
      "body { font-family: \"Inter\", \"DejaVu Sans\", sans-serif; margin: 0; background: #ffffff; }\n"
      ".note { background: #201f24; color: #ffffff; padding: 10px 16px; font-size: 14px; }\n"
      ".content { padding: 12px 16px; }\n"
      "a { color: #2b2c30; text-decoration: none; }\n"
      "a:hover { text-decoration: underline; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"note\"><strong>Murmelio</strong> &middot; Tap a recording to download it.</div>\n"
      "<div class=\"content\">"
      "<table cellpadding=\"6\" cellspacing=\"0\" style=\"border:0.5px solid;\">"
      "<tr>"
      "<td align=\"center\" style=\"border-right:0.5px solid;\" valign=\"middle\" width=\"80\"><a href=\"/Computer\"><img src=\"/device.png\" width=\"24\" height=\"24\" style=\"border:0px;\" /></a></td>"
      "<td align=\"center\" style=\"border-right:0.5px solid;\" valign=\"middle\" width=\"80\"><a href=\"/Reminders\"><img src=\"/reminders.png\" width=\"28\" height=\"28\" style=\"border:0px;\" /></a></td>"
      "<td align=\"center\" valign=\"middle\" width=\"80\"><a href=\"/Trash\"><img src=\"/trash_empty.png\" width=\"28\" height=\"28\" style=\"border:0px;\" /></a></td></tr></table><br />"
      "<table cellpadding=\"6\" cellspacing=\"0\" border=\"0\" width=\"100%\">"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><a href=\"/Computer\"><img src=\"/back.png\" border=\"0\" width=\"18\" height=\"18\" style=\"border:0px;\" /></a></td>"
      "<td style=\"font-size:12px;\"><font color=\"#201f24\"><strong>Computer - Awkward - 9 recordings - 8.1 KB</strong></font></td>"
      "<td></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/folder.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/Sub%20%25content%25\">Sub %content%</a>"
      "<br /><font color=\"#201f24\">2 recordings - 2 KB</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/folder.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/Empty\">Empty</a>"
      "<br /><font color=\"#201f24\">No recordings</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/folder.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/Odd%20%FE%20folder\">Odd \357\277\275 folder</a>"
      "<br /><font color=\"#201f24\"></font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/%F0%9F%8E%99%20mic.m4a\">\360\237\216\231 mic</a>"
      "<br /><font color=\"#201f24\">M4A - 1 byte</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/Line%0AFeed.m4a\">Line\n"
      "Feed</a>"
      "<br /><font color=\"#201f24\">M4A - 1 byte</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/caf%C3%A9%20cafe%CC%81.m4a\">caf\303\251 cafe\314\201</a>"
      "<br /><font color=\"#201f24\">M4A - 1 byte</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/100%25%20sure%20%231%20%3F.mp3\">100% sure #1 ?</a>"
      "<br /><font color=\"#201f24\">MP3 - 1 byte</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/%25title%25%20%25CONTENT%25%20%25Note_Color%25%20%25note%25.wav\">%title% %CONTENT% %Note_Color% %note%</a>"
      "<br /><font color=\"#201f24\">WAV - 4.9 KB</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/%3Ci%3Ebold%20%26%20%22q%22%20%27a%27.m4a\">&lt;i&gt;bold &amp; &quot;q&quot; &#39;a&#39;</a>"
      "<br /><font color=\"#201f24\">M4A - 1 byte</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/Take%201.m4a\">Take 1</a>"
      "<br /><font color=\"#201f24\">M4A - 1.2 KB</font></td></tr>"
      "<tr>"
      "<td width=\"30px\" align=\"center\" valign=\"top\"><img src=\"/play.png\" border=\"0\" width=\"20\" height=\"20\" /></td>"
      "<td style=\"font-size:12px;\"><a href=\"/Computer/Awkward/lone%20%FF%20byte.m4a\">lone \357\277\275 byte</a>"
      "<br /><font color=\"#201f24\">M4A - 1 byte</font></td></tr>"
      "<tr>"
      "<td></td></tr></table></div>\n"
      "</body>\n"
      "</html>\n";
  EXPECT_EQ(html, expected);
}

// Items of the trash whose only file or folder has a name that is not UTF-8 (which the library does
// not list) are listed on the trash's page like the others, by the readable name and a link to their
// raw bytes that downloads them; their folder's page leads back to the trash; and the trash icon is
// the full one when they are all it holds. A file that is no recording stays out.
TEST_F(WiFiPages, TrashItemsWithNamesThatAreNotUTF8AreListed) {
  const fs::path trash = library() / "Trash";
  const auto wrapped = [&](const std::string& wrapper, const std::string& relative, const std::string& content) {
    makeFile(trash / wrapper / relative, 1.7e9, content);
    ASSERT_TRUE(LibraryFiles::writeProperties((trash / wrapper / "Properties.plist").string(),
                                              {{"Path", local() + "/" + relative.substr(0, relative.find('/'))}}));
  };
  wrapped("W1", "lone \xff byte.m4a", "lone bytes");
  wrapped("W2", "Odd \xfe folder/In.m4a", "in bytes");
  wrapped("W3", "notes \xff.txt", "notes");

  const std::string root = bodyOf(curl("", "/"));
  EXPECT_NE(root.find("\"/trash.png\""), std::string::npos) << "the trash is not shown empty";
  EXPECT_EQ(root.find("\"/trash_empty.png\""), std::string::npos);

  const std::string page = bodyOf(curl("", "/Trash"));
  EXPECT_NE(page.find("<a href=\"/Trash/W1/lone%20%FF%20byte.m4a\">lone \xef\xbf\xbd byte</a>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<a href=\"/Trash/W2/Odd%20%FE%20folder\">Odd \xef\xbf\xbd folder</a>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("notes"), std::string::npos);
  EXPECT_EQ(bodyOf(curl("", "/Trash/W1/lone%20%FF%20byte.m4a")), "lone bytes");
  const std::string folder = bodyOf(curl("", "/Trash/W2/Odd%20%FE%20folder"));
  EXPECT_NE(folder.find("<a href=\"/Trash\"><img src=\"/back.png\""), std::string::npos) << folder;
  EXPECT_NE(folder.find("<a href=\"/Trash/W2/Odd%20%FE%20folder/In.m4a\">In</a>"), std::string::npos) << folder;
  EXPECT_EQ(bodyOf(curl("", "/Trash/W2/Odd%20%FE%20folder/In.m4a")), "in bytes");

  // Beside an item the library lists.
  store().resetForTesting();
  wrapped("W0", "Valid.m4a", "valid");
  const std::string both = bodyOf(curl("", "/Trash"));
  EXPECT_NE(both.find("<a href=\"/Trash/W0/Valid.m4a\">Valid</a>"), std::string::npos) << both;
  EXPECT_NE(both.find("<a href=\"/Trash/W1/lone%20%FF%20byte.m4a\">"), std::string::npos) << both;
  EXPECT_NE(both.find("<a href=\"/Trash/W2/Odd%20%FE%20folder\">"), std::string::npos) << both;
}

TEST_F(WiFiPages, DownloadsRangesHeadAndMethods) {
  const std::string file = "/" + local() + "/Take%201.m4a";
  Shell whole = curl("-D -", file);
  EXPECT_EQ(statusOf(whole), "200");
  EXPECT_NE(whole.out.find("0123456789abcdefghij"), std::string::npos);
  EXPECT_NE(whole.out.find("Content-Disposition: attachment;"), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("application/force-download;"), std::string::npos) << whole.out;

  struct RangeCase { const char* range; const char* status; const char* body; };
  for (const RangeCase& c : {RangeCase{"5-9", "206", "56789"}, RangeCase{"15-", "206", "fghij"},
                             RangeCase{"-3", "206", "hij"}, RangeCase{"30-40", "416", ""}}) {
    Shell r = curl(std::string("-r ") + c.range, file);
    EXPECT_EQ(statusOf(r), c.status) << c.range;
    if (std::string(c.status) == "206") {
      EXPECT_EQ(bodyOf(r), c.body) << c.range;
    }
  }

  Shell head = curl("-I", file);
  EXPECT_EQ(statusOf(head), "200");
  EXPECT_NE(head.out.find("Content-Length: 20"), std::string::npos) << head.out;
  EXPECT_EQ(head.out.find("0123456789"), std::string::npos);

  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    Shell r = curl(std::string("-X ") + method + " -D -", file);
    EXPECT_EQ(statusOf(r), "405") << method;
    EXPECT_NE(r.out.find("Allow: GET, HEAD"), std::string::npos) << method;
  }
  EXPECT_EQ(readAll(documents() / "Take 1.m4a"), "0123456789abcdefghij");
}

TEST_F(WiFiPages, PathRulesRootsImagesAndNotFound) {
  struct Case { std::string path; std::string status; };
  const std::string l = "/" + local();
  const std::vector<Case> cases = {
      {"/", "200"},
      {"/anything", "200"},                      // a first component naming no other root: the local root
      {"/anything/Take%201.m4a", "200"},
      {"\\anything\\Folder\\Inner.m4a", "200"},  // "\" reads as "/"
      {l + "/Folder", "200"},
      {l + "/Folder/", "404"},                   // empty last component
      {l + "/Missing.m4a", "404"},
      {l + "/editor/Kept.m4a", "200"},           // named like a temporary folder, served as any other
      {"/Trash", "200"},
      {"/Reminders", "200"},
      {"/iCloud%20Drive", "404"},                // no iCloud on this machine
      {l + "/Take%201.m4a?x=..%2f..%2fsecret.txt", "200"},  // the query is cut before decoding
      {l + "/Take%201.m4a%3Fx", "404"},          // an encoded "?" belongs to the name
      {"/back.png", "200"},
      {"/trash_empty.png", "200"},
      {"/evil.png", "404"},                      // only the fixed interface images
      {"/..%2fsecret.txt.png", "404"},
      {l + "/%zz", "404"},                       // broken escape
      {l + "/%ff%fe", "404"},                    // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(statusOf(curl("-o /dev/null", c.path)), c.status) << c.path;
  Shell icon = curl("-D -", "/back.png");
  EXPECT_NE(icon.out.find("Content-Type: image/png"), std::string::npos) << icon.out;
  EXPECT_NE(icon.out.find("\x89PNG"), std::string::npos);
  // The drawn icons are white templates in the application; on the white page they are tinted.
  const fs::path png = testsupport::home() / "play.png";
  ASSERT_EQ(statusOf(curl("-o '" + png.string() + "'", "/play.png")), "200");
  EXPECT_GT(opaqueDarkPixels(png), 20);
}

// Links inside the library: a link to a file or folder outside its root is not served (it is not
// listed, and a listed file swapped for such a link afterwards gets 404 as well); a link to a
// recording in the library is.
TEST_F(WiFiPages, LinksLeadingOutOfTheLibraryAreNotServed) {
  fs::create_symlink("/etc/passwd", documents() / "evil.mp3");
  fs::create_directory_symlink("/etc", documents() / "etcdir");
  fs::create_symlink(documents().parent_path() / "secret.txt", documents() / "secret.m4a");
  fs::create_symlink("Take 1.m4a", documents() / "alias.m4a");
  makeFile(documents() / "swap.m4a", 1.7e9, "swap");
  const std::string l = "/" + local();
  Shell page = curl("", "/");
  ASSERT_EQ(statusOf(page), "200");
  EXPECT_NE(bodyOf(page).find("swap"), std::string::npos);
  EXPECT_EQ(bodyOf(page).find("evil"), std::string::npos);
  EXPECT_EQ(bodyOf(page).find("etcdir"), std::string::npos);
  fs::remove(documents() / "swap.m4a");
  fs::create_symlink(documents().parent_path() / "secret.txt", documents() / "swap.m4a");
  for (const std::string& path :
       std::vector<std::string>{l + "/evil.mp3", l + "/etcdir", l + "/etcdir/passwd", l + "/secret.m4a", l + "/swap.m4a"}) {
    Shell r = curl("", path);
    EXPECT_EQ(statusOf(r), "404") << path;
    EXPECT_EQ(r.out.find("root:"), std::string::npos) << path;
    EXPECT_EQ(r.out.find(kSecret), std::string::npos) << path;
  }
  Shell alias = curl("", l + "/alias.m4a");
  EXPECT_EQ(statusOf(alias), "200");
  EXPECT_EQ(bodyOf(alias), "0123456789abcdefghij");
}

// Names with a line feed or carriage return: their links download them, and with a passcode they
// ask for it like every other target.
TEST_F(WiFiPages, NamesWithLineBreaksHaveWorkingLinksBehindThePasscode) {
  makeFile(documents() / "Line\nFeed.m4a", 1.7e9, "lf");
  makeFile(documents() / "Carriage\rReturn.m4a", 1.7e9, "cr");
  const std::string html = bodyOf(curl("", "/"));
  const std::string l = "/" + local();
  for (const auto& [link, body] : std::vector<std::pair<std::string, std::string>>{
           {l + "/Line%0AFeed.m4a", "lf"}, {l + "/Carriage%0DReturn.m4a", "cr"}}) {
    EXPECT_NE(html.find("href=\"" + link + "\""), std::string::npos) << link;
    Shell r = curl("", link);
    EXPECT_EQ(statusOf(r), "200") << link;
    EXPECT_EQ(bodyOf(r), body) << link;
    Settings::shared().setPassword(std::string("1234"));
    EXPECT_EQ(statusOf(curl("-o /dev/null", link)), "401") << link;
    EXPECT_EQ(statusOf(curl("-o /dev/null -u user:1234", link)), "200") << link;
    Settings::shared().setPassword(std::nullopt);
  }
}

// 200 probes: every combination of a prefix and a payload that tries to climb out of the library,
// smuggle a separator or NUL through an encoding, or inject markup. None may return the secret, and
// every page that answers must carry no unescaped markup from the request.
TEST_F(WiFiPages, ProbeTableGivesNoEscapeAndNoMarkup) {
  const std::vector<std::string> prefixes = {"/", "/x/", "/" + local() + "/", "/Trash/", "/Reminders/",
                                             "/" + local() + "/Folder/", "/.%2e/", "//", "/%2e/", "/%5c"};
  const std::vector<std::string> payloads = {
      "../secret.txt", "..%2fsecret.txt", "%2e%2e%2fsecret.txt", "%2e%2e/%2e%2e/secret.txt",
      "..%5csecret.txt", "..\\secret.txt", "%252e%252e%252fsecret.txt", "..%252fsecret.txt",
      "..%00/secret.txt", "secret.txt%00.m4a", "%c0%ae%c0%ae/secret.txt", "..%c0%afsecret.txt",
      "%2e%2e%5c%2e%2e%5csecret.txt", "../../../../../../etc/passwd", "..;/secret.txt",
      "%3Cscript%3Ealert(1)%3C%2Fscript%3E", "%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E",
      "'%3E%3Csvg%20onload%3Dalert(1)%3E", "..%2f..%2f..%2f..%2fetc%2fpasswd", "%2F..%2F..%2Fsecret.txt"};
  ASSERT_EQ(prefixes.size() * payloads.size(), 200u);
  const fs::path out = testsupport::home() / "probes";
  fs::create_directories(out);
  std::ostringstream config;
  std::vector<std::string> urls;
  for (const auto& prefix : prefixes)
    for (const auto& payload : payloads) {
      std::string url = base_ + prefix + payload;
      config << "url = \"" << url << "\"\noutput = \"" << (out / std::to_string(urls.size())).string() << "\"\n";
      urls.push_back(url);
    }
  testsupport::writeFile(out / "config", config.str());
  Shell r = run("curl -s --path-as-is -K '" + (out / "config").string() + "' -w '%{http_code}\\n'");
  std::istringstream codes(r.out);
  int pages = 0;
  for (size_t i = 0; i < urls.size(); ++i) {
    std::string code;
    std::getline(codes, code);
    std::string body = readAll(out / std::to_string(i));
    EXPECT_EQ(body.find(kSecret), std::string::npos) << urls[i];
    EXPECT_EQ(body.find("root:"), std::string::npos) << urls[i];
    EXPECT_EQ(body.find("<script"), std::string::npos) << urls[i];
    EXPECT_EQ(body.find("<svg"), std::string::npos) << urls[i];
    EXPECT_EQ(body.find("<img src=x"), std::string::npos) << urls[i];
    EXPECT_TRUE(code == "404" || code == "200") << urls[i] << " " << code;
    pages += code == "200";
  }
  // Only payloads that name nothing outside give pages at all: the one-component probes land on
  // the local root's page, nothing deeper answers.
  EXPECT_LT(pages, 40);
}

TEST_F(WiFiPages, PasscodeAsksOnceVerifiedCredentialIsRemembered) {
  Settings::shared().setPassword(std::string("1234"));
  EXPECT_EQ(statusOf(curl("-o /dev/null", "/")), "401");
  Shell challenge = curl("-D - -o /dev/null", "/");
  EXPECT_NE(challenge.out.find("WWW-Authenticate: Basic"), std::string::npos) << challenge.out;
  EXPECT_EQ(statusOf(curl("-o /dev/null -u user:9999", "/")), "401");
  EXPECT_EQ(statusOf(curl("-o /dev/null -u user:1234", "/")), "200");
  EXPECT_EQ(statusOf(curl("-o /dev/null -u other:1234", "/" + local() + "/Take%201.m4a")), "200");
  EXPECT_EQ(statusOf(curl("-o /dev/null", "/back.png")), "401");  // the icons too

  // A new passcode: the credential remembered for the old one is refused, by this server too.
  Settings::shared().setPassword(std::string("5678"));
  EXPECT_EQ(statusOf(curl("-o /dev/null -u user:1234", "/")), "401");
  EXPECT_EQ(statusOf(curl("-o /dev/null -u user:5678", "/")), "200");
  Settings::shared().setPassword(std::nullopt);
  EXPECT_EQ(statusOf(curl("-o /dev/null", "/")), "200");
}

}  // namespace

// A server stopped at once after it started ends (the accept loop once hung when the stop came
// before the loop ran, and the stop waited on it for ever).
TEST(HTTPServerLife, AStopRightAfterTheStartEnds) {
  for (int i = 0; i < 50; ++i) {
    HTTPServer server;
    server.setBindAddress("127.0.0.1");
    server.setPort(0);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    server.stop();
    EXPECT_FALSE(server.isRunning());
  }
}
