// Text input: the field's delegate, the text-did-change notification (typing posts, setText does
// not), the return key, secure entry, the keyboard notifications and the search bar's delegate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextField.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

// Each delegate callback is recorded as a string, in call order. The allow flags let a test refuse
// begin, end or return. Any replacement equal to refuseText is refused.
struct RecordingDelegate : UITextFieldDelegate {
  std::vector<std::string> calls;
  bool allowBegin = true, allowEnd = true, allowReturn = true;
  std::string refuseText;  // a replacement refused by shouldChangeCharacters
  bool textFieldShouldBeginEditing(UITextField&) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(UITextField&) override { calls.push_back("didBegin"); }
  bool textFieldShouldEndEditing(UITextField&) override {
    calls.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(UITextField&) override { calls.push_back("didEnd"); }
  bool shouldChangeCharactersInRange(UITextField&, NSRange r, const std::string& s) override {
    // Ranges print as location,length, counted in UTF-16 units, as the expected "change 2,2 ''"
    // for deleting the emoji shows.
    calls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    return s != refuseText;
  }
  bool textFieldShouldReturn(UITextField&) override {
    calls.push_back("return");
    return allowReturn;
  }
};

}  // namespace

TEST(TextField, TypingAsksTheDelegateAndPostsTheChangeWhileSetTextIsSilent) {
  // Keyboard visibility is global state. It is reset so that an earlier test cannot leave the
  // keyboard shown.
  UIKeyboard::resetForTesting();
  auto field = UITextField::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->refuseText = "!";
  field->setDelegate(delegate);
  std::vector<std::string> posted;
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      UITextFieldTextDidChangeNotification, [&](const NSNotification& n) { posted.push_back(n.objectAs<UITextField>()->text()); },
      field.get());

  // Before the field becomes first responder, typing fails without asking the delegate. That is
  // why the recorded calls begin with shouldBegin.
  EXPECT_FALSE(field->typeText("x")) << "not editing yet";
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(UIKeyboard::isVisible());
  EXPECT_TRUE(field->typeText("Hé"));
  // The delegate is still asked about the refused "!" ("change 2,0 '!'"), but no text-change
  // notification is posted for it.
  EXPECT_FALSE(field->typeText("!"));
  // "Hé" is two UTF-16 units, so the emoji is inserted at location 2.
  EXPECT_TRUE(field->typeText("😀"));
  // The emoji is a surrogate pair, so deleting it asks about range 2,2 with an empty replacement.
  EXPECT_TRUE(field->deleteBackward());  // the emoji, both UTF-16 units
  // setText neither asks the delegate nor posts a notification. "silent" is six units long, so
  // selectAll makes the next replacement range 0,6.
  field->setText("silent");
  field->selectAll();
  EXPECT_TRUE(field->typeText("new"));

  EXPECT_EQ(field->text(), "new");
  // There is one post for each accepted edit, including the deletion. Nothing is posted for the
  // refused "!" or for setText.
  EXPECT_EQ(posted, (std::vector<std::string>{"Hé", "Hé😀", "Hé", "new"}));
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"shouldBegin", "didBegin", "change 0,0 'Hé'", "change 2,0 '!'", "change 2,0 '😀'",
                                      "change 2,2 ''", "change 0,6 'new'"}));
}

TEST(TextField, BeginAndEndEditingCanBeRefusedAndMoveTheKeyboard) {
  UIKeyboard::resetForTesting();
  auto field = UITextField::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  std::vector<std::string> keyboard;
  auto& center = NSNotificationCenter::defaultCenter();
  auto willShow = center.addObserverForName(UIKeyboardWillShowNotification, [&](const NSNotification& n) {
    keyboard.push_back("willShow");
    // The end frame in the notification's userInfo has the keyboard's own height.
    auto end = std::any_cast<CGRect>(n.userInfo.at(UIKeyboardFrameEndUserInfoKey));
    EXPECT_EQ(end.size.height, UIKeyboard::height());
  });
  auto willHide = center.addObserverForName(UIKeyboardWillHideNotification,
                                            [&](const NSNotification&) { keyboard.push_back("willHide"); });

  // A refused begin leaves the field not editing and shows no keyboard. Only one willShow is
  // expected overall.
  delegate->allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  delegate->allowBegin = true;
  ASSERT_TRUE(field->becomeFirstResponder());
  delegate->allowEnd = false;
  // A refused end keeps the field first responder, and no willHide is posted until the end is
  // accepted.
  EXPECT_FALSE(field->resignFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  delegate->allowEnd = true;
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(keyboard, (std::vector<std::string>{"willShow", "willHide"}));

  // A second field taking over ends the first one's editing.
  auto other = UITextField::create();
  ASSERT_TRUE(field->becomeFirstResponder());
  // The second field has no delegate, so it takes over without being asked. The first field's
  // delegate sees didEnd as its last call.
  ASSERT_TRUE(other->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  EXPECT_TRUE(other->isEditing());
  EXPECT_EQ(delegate->calls.back(), "didEnd");
}

TEST(TextField, ReturnKeyClearButtonAndSecureEntry) {
  auto field = UITextField::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  // With enablesReturnKeyAutomatically, the return key stays disabled while the text is empty.
  field->setEnablesReturnKeyAutomatically(true);
  field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
  int endOnExit = 0;
  field->addTarget(std::weak_ptr<void>{}, [&](UIControl&) { ++endOnExit; }, UIControlEventEditingDidEndOnExit);
  ASSERT_TRUE(field->becomeFirstResponder());

  EXPECT_FALSE(field->isReturnKeyEnabled());
  EXPECT_FALSE(field->pressReturn()) << "return key disabled without text";
  EXPECT_FALSE(field->isClearButtonVisible());
  field->typeText("abc");
  EXPECT_TRUE(field->isClearButtonVisible());
  // An accepted return fires EditingDidEndOnExit. The refused return below does not fire it, so
  // the count stays 1.
  EXPECT_TRUE(field->pressReturn());
  delegate->allowReturn = false;
  EXPECT_FALSE(field->pressReturn());
  EXPECT_EQ(endOnExit, 1);

  // The clear button shows only while editing with non-empty text. Tapping it empties the text.
  EXPECT_TRUE(field->tapClearButton());
  EXPECT_EQ(field->text(), "");
  field->setSecureTextEntry(true);
  field->typeText("pw😀");
  // "pw" is two UTF-16 units and the emoji is two more, which gives four bullets. text() still
  // returns the real characters.
  EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022") << "one bullet per UTF-16 unit of the secret";
  EXPECT_EQ(field->text(), "pw😀");
  field->resignFirstResponder();
}

TEST(SearchBar, ForwardsTypingSearchAndCancelToItsDelegate) {
  struct Delegate : UISearchBarDelegate {
    std::vector<std::string> calls;
    void searchBarTextDidBeginEditing(UISearchBar&) override { calls.push_back("begin"); }
    void textDidChange(UISearchBar&, const std::string& t) override { calls.push_back("text " + t); }
    void searchBarSearchButtonClicked(UISearchBar& b) override { calls.push_back("search " + b.text()); }
    void searchBarCancelButtonClicked(UISearchBar&) override { calls.push_back("cancel"); }
  };
  auto bar = UISearchBar::create(CGRectMake(0, 0, 320, 56));
  auto delegate = std::make_shared<Delegate>();
  bar->setDelegate(delegate);
  // setText does not reach the delegate. Neither "ignored" nor the empty string appears in the
  // recorded calls.
  bar->setText("ignored");  // silent
  bar->setText("");
  // The first typed text begins editing, so "begin" comes before "text me". The second typing
  // appends, giving "memo".
  EXPECT_TRUE(bar->typeText("me"));
  EXPECT_TRUE(bar->typeText("mo"));
  // The search callback reports the bar's current text, "memo".
  bar->clickSearchButton();
  bar->clickCancelButton();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "text me", "text memo", "search memo", "cancel"}));
  bar->resignFirstResponder();
}
