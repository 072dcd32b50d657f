// The instance socket carries any file name whole: a request sent by a second process reaches the
// running one's handler exactly as it was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "shell/InstanceChannel.h"
#include "tests/support/TestSupport.h"

// XDG_RUNTIME_DIR points at a temporary directory before any channel exists, so this test's
// listener is set up there, and the old value, or its absence, is put back at the end.
TEST(InstanceChannel, RequestsArriveWholeWhateverTheFileNames) {
  testsupport::TempDir dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> previous = runtime ? std::optional<std::string>(runtime) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  InstanceChannel channel;
  std::optional<InstanceRequest> received;
  ASSERT_TRUE(channel.listen([&](const InstanceRequest& r) { received = r; }));
  InstanceChannel other;
  // While the first channel listens, a second listen in the same runtime directory fails.
  EXPECT_FALSE(other.listen({})) << "one listener per user";

  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> action;
  };
  // The file names hold newlines, including a trailing one, tabs and quotes, and one case carries
  // only an action with no files. Each case must arrive field for field as it was sent.
  const Case cases[] = {
      {{"/home/me/Line one\nline two.wav", "/home/me/plain.wav"}, std::nullopt},
      {{"/home/me/\nopen /etc/passwd\n.wav"}, "record"},
      {{"/home/me/ends with newline.wav\n", "/home/me/tab\tand \"quote\".m4a"}, std::nullopt},
      {{}, "pause-play"},
  };
  for (const Case& c : cases) {
    received.reset();
    InstanceRequest request;
    request.files = c.files;
    request.action = c.action;
    // send returns once the request is sent; the handler runs later on the main loop, hence the
    // wait on received.
    ASSERT_TRUE(InstanceChannel::send(request));
    testsupport::runMainUntil([&] { return received.has_value(); });
    ASSERT_TRUE(received);
    EXPECT_EQ(received->files, c.files);
    EXPECT_EQ(received->action, c.action);
    EXPECT_FALSE(received->show) << "only a plain launch brings the window forward";
  }
  // A plain launch asks the running one to show itself.
  received.reset();
  // An empty request, with no files and no action, is the only one here that arrives with show
  // set.
  ASSERT_TRUE(InstanceChannel::send(InstanceRequest{}));
  testsupport::runMainUntil([&] { return received.has_value(); });
  ASSERT_TRUE(received);
  EXPECT_TRUE(received->show);
  EXPECT_TRUE(received->files.empty());
  EXPECT_FALSE(received->action);
  // After stop, send reports failure because no listener answers.
  channel.stop();
  EXPECT_FALSE(InstanceChannel::send({{"/home/me/a.wav"}, std::nullopt})) << "nobody listens any more";
  if (previous)
    setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}
