/*
 * Tests the notification center, logging and string formatting. Observers are registered with a
 * name and optionally an object; posting delivers synchronously, during the post call itself, to
 * each observer whose name matches and whose object, when given, is the posted object. Keeping the
 * returned token alive keeps the observer registered, and releasing it ends delivery, even in the
 * middle of a post. NSLog and stringWithFormat substitute each "%@" with the text of the next
 * argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {

TEST(Notifications, DeliverSynchronouslyToMatchingObserversWithObjectAndUserInfo) {
  auto& center = NSNotificationCenter::defaultCenter();
  auto sender = std::make_shared<std::string>("sender");
  auto other = std::make_shared<std::string>("other");
  std::vector<std::string> seen;
  auto any = center.addObserverForName("Changed", [&](const NSNotification& n) {
    seen.push_back("any:" + *n.objectAs<std::string>() + ":" + std::any_cast<std::string>(n.userInfo.at("key")));
  });
  // The object filter compares against the sender's pointer, so the first post, carrying other,
  // does not reach this observer.
  auto filtered = center.addObserverForName("Changed", [&](const NSNotification&) { seen.push_back("filtered"); },
                                            sender.get());
  auto unrelated = center.addObserverForName("Other", [&](const NSNotification&) { seen.push_back("unrelated"); });

  center.postNotificationName("Changed", other, {{"key", std::string("v1")}});
  center.postNotificationName("Changed", sender, {{"key", std::string("v2")}});
  // Within one post the observers run in the order they were added, so the unfiltered one comes
  // before the filtered one.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:other:v1", "any:sender:v2", "filtered"}));
}

TEST(Notifications, ReleasingTheTokenStopsDeliveryEvenDuringAPost) {
  auto& center = NSNotificationCenter::defaultCenter();
  int first = 0, second = 0;
  std::shared_ptr<NSNotificationCenter::Token> secondToken;
  auto firstToken = center.addObserverForName("Ping", [&](const NSNotification&) {
    ++first;
    // This runs during the first post, before the second observer's turn, so the second observer
    // is expected never to run at all.
    secondToken.reset();  // removed while this very notification is being delivered
  });
  secondToken = center.addObserverForName("Ping", [&](const NSNotification&) { ++second; });
  center.postNotificationName("Ping");
  firstToken.reset();
  // With both tokens gone this post reaches no one, which is why first stays at 1.
  center.postNotificationName("Ping");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(Log, WritesOneLinePerCallWithTextArguments) {
  NSLogCapture capture;
  NSLog("Could not open %@ (%@%%)", "a%@b\nnext", 42);
  ASSERT_EQ(capture.lines().size(), 1u);
  // Arguments are text, never formats; a line break cannot start a second entry.
  EXPECT_EQ(capture.lines()[0], "Could not open a%@b next (42%)");
}

TEST(StringFormat, SubstitutesInOrderAndDescribesNumbersLocaleIndependently) {
  struct Case { std::string got, want; };
  for (const Case& c : {
           // A missing argument is expected to become empty text, and a lone "%" with nothing
           // after it stays as it is.
           Case{stringWithFormat("%@ of %@", 3, 10), "3 of 10"},
           Case{stringWithFormat("x%@", 0.5), "x0.5"},
           Case{stringWithFormat("%@ and %@", "one"), "one and "},
           Case{stringWithFormat("100%"), "100%"},
       })
    EXPECT_EQ(c.got, c.want);
}

}  // namespace
