/*
 * Checks the form model on its own, with no toolkit behind it. Each test builds a fresh Form,
 * drives it through the calls that a view or a program would make, and compares events, selection
 * and errors.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/form.h"

namespace quellon::ui {
namespace {

TEST(Form, ChangeEventsFireForCodeAndUserOnlyWhenTheTextDiffers) {
    Form f("t");
    Control& box = f.add(ControlKind::TextBox, "v", 0);
    int changes = 0;
    box.onChange = [&] { ++changes; };
    box.setText("abc");
    EXPECT_EQ(box.caret(), 3);
    box.setText("abc");
    box.type("ab1c", 3);
    // The second "abc" changes nothing, so only "abc" and "ab1c" count.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.caret(), 3);
    box.type("x", 9);
    EXPECT_EQ(box.caret(), 1);  // the caret stays inside the text
    // Five bytes but three characters, as the accented letters take two bytes each in UTF-8.
    box.setText("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(box.caret(), 3);  // characters, not bytes
}

TEST(Form, ListsSelectAndComboBoxesTakeTheItemsText) {
    Form f("t");
    Control& combo = f.add(ControlKind::ComboBox, "c", 0);
    combo.addItem("TCP");
    combo.addItem("NETB");
    int changes = 0;
    combo.onChange = [&] { ++changes; };
    combo.setListIndex(1);
    EXPECT_EQ(combo.text(), "NETB");
    combo.setText("TCP");  // typing an item's text selects it
    EXPECT_EQ(combo.listIndex(), 0);
    combo.setText("other");
    EXPECT_EQ(combo.listIndex(), -1);
    // One change each for "NETB", "TCP" and "other"; the hook was set after the items were added.
    EXPECT_EQ(changes, 3);
    EXPECT_THROW(combo.setListIndex(2), std::out_of_range);

    Control& list = f.add(ControlKind::ListBox, "l", 0);
    list.setMultiSelect(true);
    for (const char* s : {"a", "b", "c"}) list.addItem(s);
    list.setSelected(0, true);
    list.setSelected(2, true);
    EXPECT_TRUE(list.isSelected(0) && !list.isSelected(1) && list.isSelected(2));
    list.setSelected(0, false);
    EXPECT_FALSE(list.isSelected(0));
}

TEST(Form, FramesAndControlsAreFoundAndStateChangesAreObserved) {
    Form f("t");
    f.setFrameCount(2);
    f.add(ControlKind::Label, "l", 1, "caption");
    std::vector<std::string> seen;
    // Set after the frames and the label exist, so only the two calls below are recorded. A null
    // control stands for the frame change.
    f.onStateChange = [&](Control* c) { seen.push_back(c ? c->name() : "frame"); };
    f["l"].setVisible(false);
    f.bringToFront(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"l", "frame"}));
    EXPECT_EQ(f.frontFrame(), 1);
    EXPECT_THROW(f.bringToFront(2), std::out_of_range);
    EXPECT_THROW(f["missing"], std::out_of_range);
    // The first "l" is in frame 1 and this one in frame 0, so names must be unique across the
    // whole form.
    EXPECT_THROW(f.add(ControlKind::Label, "l", 0), std::logic_error);
}

TEST(Form, FolderListOffersTheSubfoldersOfItsPath) {
    Form f("t");
    Control& dirs = f.add(ControlKind::FolderList, "d", 0);
    const std::string root = ::testing::TempDir() + "/form-folders";
    std::filesystem::create_directories(root + "/b");
    // Made after "b", so the expected order shows sorting and not the order of creation.
    std::filesystem::create_directories(root + "/a");
    dirs.setPath(root);
    EXPECT_EQ(dirs.items(), (std::vector<std::string>{"a", "b"}));
    dirs.setPath(root + "/missing");
    // A missing folder empties the list instead of keeping the old entries or throwing.
    EXPECT_TRUE(dirs.items().empty());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quellon::ui
