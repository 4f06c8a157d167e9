// The key set: pages of keys, moves, the messages and viewer calls they
// cause, what a module host's answers do to it, and its diagnostic strip.
#include <gtest/gtest.h>

#include "components/data/tests/data_fakes.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// The number in a key's name is its 1-based place in the list, so keys(12) runs from K1 to K12 and
// an expected key can be read straight from an index.
std::vector<std::string> keys(int n) {
    std::vector<std::string> k;
    for (int i = 1; i <= n; ++i) k.push_back("K" + std::to_string(i));
    return k;
}

// Anything that is not an array gives an empty vector, so an Empty page and a page without
// elements look alike here. Tests that care about the difference ask isEmpty on the page itself.
std::vector<std::string> texts(const Variant& page) {
    std::vector<std::string> out;
    if (page.isArray())
        for (const Variant& v : page.array().elements()) out.push_back(v.toText());
    return out;
}

class KeySetTest : public ::testing::Test {
protected:
    // Arguments replace the whole default list rather than adding to it: a test that passes only
    // pageSize gets a key set without a message receiver.
    quellon::Object& keyset(const Fields& params = {{"messageReceiver", "rcv"}, {"pageSize", "5"}}) {
        return h.create("QApDataComp.CKeySet", "ks", params);
    }
    // The name is what the viewer writes into the shared events list ("update browse"), so the
    // tests can check the order in which viewers hear of a change.
    Ref<Viewer> viewer(quellon::Object& ks, const std::string& name) {
        Ref<Viewer> v = quellon::make<Viewer>();
        v->name_ = name;
        ks.call("registerViewer", {v});
        return v;
    }
    DataHarness h;
};

TEST_F(KeySetTest, DividesTheKeysIntoPages) {
    auto& ks = keyset();
    // 12 keys in pages of 5 give K1 to K5, K6 to K10 and a short last page of K11 and K12, hence 3
    // pages.
    ks.call("fillKeySet", {textArray(keys(12))});
    EXPECT_EQ(ks.get("pageCount").toI4(), 3);
    EXPECT_EQ(texts(ks.call("getCurPage")), (std::vector<std::string>{"K1", "K2", "K3", "K4", "K5"}));
    EXPECT_EQ(ks.call("getCurPage").array().lbound(1), 1);
    ks.call("gotoNextPage");
    EXPECT_EQ(texts(ks.call("getCurPage")).front(), "K6");
    ks.call("gotoNextPage");
    EXPECT_EQ(texts(ks.call("getCurPage")), (std::vector<std::string>{"K11", "K12"}));
    EXPECT_FALSE(ks.call("isNextPage").toBool());
    // Going back to page 1 first makes gotoLastPage cross two pages; from page 3 it would have
    // nothing to show.
    ks.call("gotoFirstPage");
    ks.call("gotoLastPage");
    // The key index counts through the whole list, not within the page: page 3 starts at (3 - 1) *
    // 5 + 1 = 11.
    EXPECT_EQ(ks.get("keyIndex").toI4(), 11);
    EXPECT_EQ(ks.call("getCurKey").toText(), "K11");

    // An exact multiple must not add an empty page: 10 keys by 5 are 2 pages. The second fill also
    // replaces the 12 keys of the first.
    ks.call("fillKeySet", {textArray(keys(10))});
    EXPECT_EQ(ks.get("pageCount").toI4(), 2);
    EXPECT_EQ(ks.get("keyCount").toI4(), 10);
}

TEST_F(KeySetTest, PageSizeFromTheTagOrTheInitValue) {
    const struct {
        const char* param;
        const char* initValue;
        // The tag's parameter wins over the init value (3 over 7), and with neither the size is 5.
        // Text that is no number also gives 5, while a negative number is kept as 0.
        int32_t size;
    } cases[] = {{nullptr, nullptr, 5}, {"abc", nullptr, 5}, {nullptr, "7", 7}, {"3", "7", 3},
                 {nullptr, "x", 5},     {"0", nullptr, 0},   {"-4", nullptr, 0}, {nullptr, "-2", 0}};
    int n = 0;
    for (const auto& c : cases) {
        Fields params, init;
        if (c.param) params.push_back({"pageSize", c.param});
        if (c.initValue) init.push_back({"KeySetPageSize", c.initValue});
        // The list is put in place before the component is created, and also when it is empty, so
        // that no init value of an earlier case reaches the next one.
        quellon::objectOf(h.globals).call("add", {"initList", tableOf(init)});
        auto& ks = h.create("QApDataComp.CKeySet", "ks" + std::to_string(++n), params);
        EXPECT_EQ(ks.get("pageSize").toI4(), c.size) << (c.param ? c.param : "-") << " / " << (c.initValue ? c.initValue : "-");
    }
}

TEST_F(KeySetTest, ASizeBelowOneIsTheWholeListAndNothingReadsPastTheKeys) {
    auto& ks = keyset({{"pageSize", "-3"}});
    // The negative size counts as 0 until keys arrive; the load then turns it into the number of
    // keys, here 4, which makes one page.
    ks.call("fillKeySet", {textArray(keys(4))});
    EXPECT_EQ(ks.get("pageSize").toI4(), 4);
    EXPECT_EQ(ks.get("pageCount").toI4(), 1);

    ks.put("pageSize", 5);
    ks.call("fillKeySet", {textArray(keys(12))});
    ks.call("gotoLastPage");
    // A larger size leaves the stored page (3) past the keys until the next load.
    ks.put("pageSize", 20);
    // With 20 keys to a page, page 3 would start at key 41, far past the 12 keys, so there is no
    // page to return. The key index is untouched and still names K11.
    EXPECT_TRUE(ks.call("getCurPage").isEmpty());
    EXPECT_EQ(ks.call("getCurKey").toText(), "K11");
    ks.call("gotoNextPage");  // page 3 of 3: no move
    ks.call("gotoPrevPage");
    EXPECT_EQ(ks.get("pageIndex").toI4(), 2);
    EXPECT_EQ(ks.call("getCurKey").toText(), "K12");  // the first key of page 2 lies past the end: the last one
    // A size below 1 divides nothing: the whole list is one page.
    ks.put("pageSize", -1);
    EXPECT_EQ(ks.get("pageSize").toI4(), 0);
    ks.call("gotoFirstKey");
    ks.call("gotoNextKey");
    EXPECT_EQ(ks.get("pageIndex").toI4(), 1);
    EXPECT_EQ(texts(ks.call("getCurPage")).size(), 12u);
    // The last load counted 12 keys by 5, so the last page is still 3 although the size is now 0.
    // That page holds nothing, and the current key is held at the last one.
    ks.call("gotoLastPage");  // the page count stays that of the last load
    EXPECT_EQ(ks.call("getCurKey").toText(), "K12");
    EXPECT_TRUE(ks.call("getCurPage").isEmpty());
    // Only a new load settles the size again: 0 becomes 12, the number of keys.
    ks.call("fillKeySet", {textArray(keys(12))});
    EXPECT_EQ(ks.get("pageSize").toI4(), 12);
}

TEST_F(KeySetTest, KeysWithAnyLowerBound) {
    auto& ks = keyset();
    // The array starts at 0, yet the key set's own index starts at 1 whatever the array's bounds:
    // index 1 is element 0, "a".
    ks.call("fillKeySet", {textArray({"a", "b", "c"}, 0)});
    EXPECT_EQ(ks.get("keyCount").toI4(), 3);
    EXPECT_EQ(ks.get("keyIndex").toI4(), 1);
    EXPECT_EQ(ks.call("getCurKey").toText(), "a");
    ks.put("keyIndex", 3);
    EXPECT_EQ(ks.call("getCurKey").toText(), "c");
    h.session->sent.clear();
    // With three keys, 4 and 0 lie just outside the range 1 to 3. Both are ignored without an
    // error: the key stays "c" and no message goes out.
    ks.put("keyIndex", 4);
    ks.put("keyIndex", 0);
    EXPECT_EQ(ks.call("getCurKey").toText(), "c");
    EXPECT_TRUE(h.session->sent.empty());
    EXPECT_EQ(ks.call("getIndexOfKey", {"b"}).toI4(), 2);
    EXPECT_EQ(ks.call("getIndexOfKey", {"a"}).toI4(), 1);
    EXPECT_EQ(ks.call("getIndexOfKey", {"z"}).toI4(), -1);
    EXPECT_EQ(ks.call("getIndexOfKey", {Variant()}).toI4(), -1);
    EXPECT_EQ(ks.call("toString").toText(), "a, b, c");
}

TEST_F(KeySetTest, MessagesAndViewersInOrder) {
    auto& ks = keyset();
    viewer(ks, "browse");
    viewer(ks, "detail");
    // The note is added to each message event and reads the page at the moment of sending, which
    // shows whether a message goes out before or after the page changes.
    h.note = [&] { return "page " + std::to_string(ks.get("pageIndex").toI4()); };
    h.host->keys = textArray(keys(7), 1);
    events.clear();
    ks.put("commandName", "Items");
    ks.call("load");
    // Setting the command name sends 400 while there is no page yet. The load then updates the
    // viewers twice, before 440 and after it, each time in the order of their registration.
    EXPECT_EQ(events, (std::vector<std::string>{"msg 400 page 0", "update browse", "update detail", "msg 440 page 1",
                                                "update browse", "update detail"}));
    ks.put("keyIndex", 5);
    events.clear();
    // From the last key of page 1 to the first of page 2: the page moves after the news.
    ks.call("gotoNextKey");
    EXPECT_EQ(events, (std::vector<std::string>{"update browse", "update detail", "msg 420 page 1"}));
    EXPECT_EQ(ks.get("pageIndex").toI4(), 2);
    ks.put("pageSize", 3);
    // Clearing events leaves the session's own list alone, so this holds every message since the
    // start of the test, as code, receiver and value.
    EXPECT_EQ(h.sent(), (std::vector<std::string>{"400:rcv:Items", "440:rcv:0", "420:rcv:5", "420:rcv:6", "430:rcv:3"}));
    ks.call("gotoLastKey");
    events.clear();
    ks.call("gotoNextKey");
    ks.call("gotoFirstPage");
    // Cleared again so that only the two backward moves count. On page 1 and key 1 there is
    // nowhere to go, so neither a message nor a viewer update may follow.
    events.clear();
    ks.call("gotoPrevPage");
    ks.call("gotoPrevKey");
    EXPECT_TRUE(events.empty());
    // The goto members never report a move.
    EXPECT_FALSE(ks.call("gotoLastKey").toBool());
    EXPECT_EQ(h.sent().back(), "420:rcv:7");
}

TEST_F(KeySetTest, WithoutReceiverNothingIsSent) {
    auto& ks = keyset({});
    ks.call("fillKeySet", {textArray(keys(3))});
    ks.call("gotoNextKey");
    ks.put("commandName", "x");
    EXPECT_TRUE(h.session->sent.empty());
}

TEST_F(KeySetTest, ViewerFailuresAreLoggedAndOthersStillHear) {
    auto& ks = keyset();
    auto first = viewer(ks, "v1");
    viewer(ks, "v2");
    auto again = viewer(ks, "V1");  // replaces the first in its place
    again->fail = true;
    events.clear();
    ks.call("gotoFirstKey");
    // V1 takes the place of v1, so names match without regard to case and the order stays. Its
    // failure stops neither v2 nor the message, and the move is reported although the key set was
    // never filled.
    EXPECT_EQ(events, (std::vector<std::string>{"update V1", "update v2", "msg 420"}));
    // An ASSERT, because the next line reads the first entry and must not run on an empty log.
    ASSERT_EQ(h.log->lines.size(), 1u) << ::testing::PrintToString(h.log->lines);
    EXPECT_EQ(h.log->lines[0], "3|QApDataComp.CKeyset.updateViewers|viewer broke");
    ks.call("registerViewer", {Variant("no object")});  // swallowed
}

TEST_F(KeySetTest, ModuleHostAnswers) {
    auto& ks = keyset();
    viewer(ks, "v");
    struct Case {
        const char* what;
        Variant answer;
        bool loaded;  // DATA_LOADED sent
    };
    // An array of any shape counts as a load and sends one message, even when it has no elements
    // or two dimensions. Other answers send none. All four leave the key set empty.
    const Case cases[] = {
        {"empty array", Variant(SafeArray::vector(0, -1)), true},
        {"two dimensions", Variant(SafeArray::matrix(0, 1, 0, 1)), true},
        {"no array", Variant("x"), false},
        {"nothing", Variant(), false},
    };
    for (const Case& c : cases) {
        h.session->sent.clear();
        h.host->keys = c.answer;
        ks.call("load");
        EXPECT_TRUE(ks.call("isEmpty").toBool()) << c.what;
        EXPECT_TRUE(ks.call("getCurPage").isEmpty()) << c.what;
        EXPECT_TRUE(ks.call("getCurKey").isEmpty()) << c.what;
        EXPECT_EQ(ks.get("keyCount").toI4(), 0) << c.what;
        EXPECT_EQ(h.sent().size(), c.loaded ? 1u : 0u) << c.what;
    }
    // Two keys are loaded first, so that the failing load below has something to drop.
    h.host->keys = textArray(keys(2));
    ks.call("load");
    h.host->fail = true;
    h.session->sent.clear();
    events.clear();
    // The host's error reaches the caller, but the old keys are already gone by then. The viewers
    // hear of it once, and no message claims a load.
    EXPECT_THROW(ks.call("load"), quellon::AutomationError);
    EXPECT_TRUE(ks.call("isEmpty").toBool());
    EXPECT_EQ(events, std::vector<std::string>{"update v"});
    EXPECT_TRUE(h.session->sent.empty());
}

TEST_F(KeySetTest, DiagnosticStrip) {
    auto& ks = keyset({{"pageSize", "3"}});
    EXPECT_EQ(ks.call("getResponse").toText(), "<b>CKeySet: </b>empty");
    ks.call("fillKeySet", {textArray(keys(7))});
    ks.call("gotoNextPage");
    ks.call("gotoNextKey");
    const std::string f = "<font face=\"Courier New\">", e = "</font>";
    // One letter stands for each of the 7 keys. The next page starts at key 4 and the next key is
    // 5, so 4 to 6, the current page, are bold and 5 is the capital.
    EXPECT_EQ(ks.call("getResponse").toText(), f + "o" + e + f + "o" + e + f + "o" + e + f + "<b>o</b>" + e + f +
                                                   "<b>O</b>" + e + f + "<b>o</b>" + e + f + "o" + e);
}

TEST_F(KeySetTest, ReleaseLetsGoOfEverything) {
    auto& ks = keyset();
    auto v = viewer(ks, "v");
    // The counts are taken while the key set still holds its references, so the checks after
    // message 80 see only what that message lets go.
    const int32_t viewerRefs = v->refCount(), sessionRefs = h.session->refCount();
    h.send(ks, 80);
    EXPECT_EQ(v->refCount(), viewerRefs - 1);
    EXPECT_LT(h.session->refCount(), sessionRefs);
    EXPECT_EQ(ks.refCount(), 2);  // the harness and the session double
}

}  // namespace
