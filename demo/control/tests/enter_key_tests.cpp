// Which button Enter presses: the controller reads a post with the form's hidden
// default button as Enter and turns it into the button the user means; a post
// without it was a click and is left alone.
#include <gtest/gtest.h>

#include <map>

#include "demo/control/enter_key.h"

namespace {

using Post = std::map<std::string, std::string>;

struct KeyCase {
    const char* what;
    Post post;
    std::string page;
    std::string pressed;
};

}  // namespace

TEST(EnterKey, ABoxWithTextNamesItsButtonElseThePagesMainOneAndAClickIsLeftAlone) {
    EnterKey enter;
    enter.init("enter", "box=password button=bLogin; box=searchText button=bSearch; box=addItem button=bAdd",
               "page=catalog.catalog button=bSearch; page=basket.basket button=bUpdate; page=soform.soform button=bSoFormEnter");
    const std::vector<KeyCase> cases = {
        {"the password box", {{"enter", "1"}, {"password", "Secret"}, {"searchText", ""}}, "catalog.catalog", "bLogin"},
        {"the first box of the list wins", {{"enter", "1"}, {"password", "x"}, {"addItem", "1000"}}, "catalog.catalog", "bLogin"},
        {"a later box", {{"enter", "1"}, {"password", ""}, {"addItem", "1000"}}, "basket.basket", "bAdd"},
        {"spaces are no text", {{"enter", "1"}, {"password", "  "}, {"searchText", ""}}, "basket.basket", "bUpdate"},
        {"no box with text", {{"enter", "1"}, {"searchText", ""}}, "catalog.catalog", "bSearch"},
        {"no box of the list posted", {{"enter", "1"}, {"bqty.1000", "2"}}, "basket.basket", "bUpdate"},
        {"the page's name in any case", {{"enter", "1"}}, "SOFORM.soform", "bSoFormEnter"},
        {"a page without a main button", {{"enter", "1"}, {"x", "y"}}, "orders.orders", ""},
        {"a click: the default button not posted", {{"password", "Secret"}, {"bSearch", "Search"}}, "catalog.catalog", ""},
        {"a click on a page with a main button", {{"bqty.1000", "2"}}, "basket.basket", ""},
        {"the default button posted empty", {{"enter", ""}}, "basket.basket", "bUpdate"},
    };
    for (const KeyCase& c : cases) {
        enter.take([&](const std::string& field) -> std::optional<std::string> {
            auto it = c.post.find(field);
            return it == c.post.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(enter.pending(), c.post.count("enter") == 1) << c.what;
        EXPECT_EQ(enter.button(c.page), c.pressed) << c.what;
        // The post is forgotten once its button is known: the next request presses nothing of it.
        EXPECT_FALSE(enter.pending()) << c.what;
        EXPECT_EQ(enter.button(c.page), "") << c.what;
    }
}

TEST(EnterKey, WithoutADefaultButtonNothingIsEnter) {
    EnterKey enter;
    enter.init("", "box=password button=bLogin", "page=catalog.catalog button=bSearch");
    enter.take([](const std::string&) -> std::optional<std::string> { return "1"; });
    EXPECT_FALSE(enter.pending());
    EXPECT_EQ(enter.button("catalog.catalog"), "");
}
