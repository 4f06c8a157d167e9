// The favourites list: counting, adding, removing and checking items, and
// exactly what each procedure writes into the web user's record.
#include <span>
#include <string>

#include "modules/support/tests/shop_doubles.h"
#include "platform/text/casefold.h"

namespace quellon::modules::testing {
namespace {

// Builds a list of numbered items, so items(3) is "I1|I2|I3"; used to reach the limit on the
// number of items exactly.
std::string items(int count, const std::string& prefix = "I") {
    std::string list;
    for (int i = 1; i <= count; ++i) list += (i > 1 ? "|" : "") + prefix + std::to_string(i);
    return list;
}

class FavoritesTest : public ShopTest {
protected:
    void SetUp() override { bindShop(); }
    // What the procedure wrote as field 7 ("<none>" when nothing was written).
    std::string written() const {
        const FakeConnector::Call* put = nullptr;
        // The loop keeps the last write and passes over the reads, so CheckFavorites can be
        // examined in the same way as a plain add.
        for (const FakeConnector::Call& call : connector->calls)
            if (call.operation == "PutRecordCols") put = &call;
        if (!put) return "<none>";
        // Table, login filter and key are checked here, so every test that asks for the written
        // list also proves where it went. This holds only for calls made with 50010 and ANNA.
        EXPECT_EQ(put->table, 50010);
        EXPECT_EQ(show(put->filters), "(1,ANNA)");
        EXPECT_EQ(show(put->keys), "1");
        const std::string values = show(put->values), prefix = "7;";
        EXPECT_EQ(values.substr(0, prefix.size()), prefix);
        return values.substr(prefix.size());
    }
    // Calls and log lines both pile up across cases; without this, written() could report the
    // write of an earlier case.
    void forget() {
        connector->calls.clear();
        log->lines.clear();
    }
    const Variant key = row({1.0});
};

TEST_F(FavoritesTest, FavoriteCountCountsThePiecesBetweenBars) {
    // A bar at the end closes the last piece instead of opening an empty one, so "A|B|" counts 2
    // and "|" counts 1. An empty piece between two bars does count, which makes "A||B" 3.
    const std::pair<const char*, int32_t> cases[] = {{"", 0}, {"A", 1}, {"AB|C", 2}, {"A|B|", 2}, {"A||B", 3}, {"|", 1}};
    for (auto [list, count] : cases) EXPECT_EQ(shop.FavoriteCount(list), count) << list;
}

TEST_F(FavoritesTest, FavoriteAddWritesTheListWithTheNewItemAtItsEnd) {
    struct Case {
        std::string list, item;
        bool result;
        std::string written;
    };
    const std::string long249 = std::string(247, 'x') + "|A";
    // An item already listed is not added twice, yet the unchanged list is written and the answer
    // is true; "a" and "A" are different items. A list of 20 items refuses every add, even of one
    // it already holds. The text may reach 250 characters: 248 + bar + 1 fits, 249 + bar + 1 does
    // not.
    const Case cases[] = {
        {"", "B", true, "B"},
        {"A", "B", true, "A|B"},
        {"A|B", "A", true, "A|B"},
        {"A", "a", true, "A|a"},
        {items(19), "I20", true, items(20)},
        {items(20), "X", false, "<none>"},
        {items(20), "I1", false, "<none>"},
        {std::string(248, 'x'), "A", true, std::string(248, 'x') + "|A"},
        {std::string(249, 'x'), "A", false, "<none>"},
        // Each of these would not come back as one item of the list.
        {"A", "", false, "<none>"},
        {"A", "  ", false, "<none>"},
        {"A", "B|C", false, "<none>"},
        {items(19), "|||", false, "<none>"},
    };
    for (const Case& c : cases) {
        forget();
        EXPECT_EQ(shop.FavoriteAdd(c.list, c.item, 50010, "ANNA", key), c.result) << c.list << " + " << c.item;
        EXPECT_EQ(written(), c.written) << c.list << " + " << c.item;
        // A refused add is an ordinary answer: it returns false without writing or logging.
        EXPECT_THAT(lines(), IsEmpty());
    }
    EXPECT_EQ(text::charCount(std::string(248, 'x') + "|A"), 250u);
}

TEST_F(FavoritesTest, FavoriteRemoveDropsEveryOccurrence) {
    struct Case {
        const char* list;
        const char* item;
        bool result;
        const char* written;
    };
    // Whole pieces are compared, so removing "AB" leaves "C". An item that is not listed still
    // causes a write of the same list, while an empty list is refused without one. Removing the
    // only item writes an empty text, and taking B from "A||B" keeps the empty piece, giving "A|".
    const Case cases[] = {
        {"A|B|A", "A", true, "B"}, {"A|B", "X", true, "A|B"}, {"AB|C", "AB", true, "C"},
        {"A", "A", true, ""},      {"", "A", false, "<none>"}, {"A||B", "B", true, "A|"},
    };
    for (const Case& c : cases) {
        forget();
        EXPECT_EQ(shop.FavoriteRemove(c.list, c.item, 50010, "ANNA", key), c.result) << c.list << " - " << c.item;
        EXPECT_EQ(written(), c.written) << c.list << " - " << c.item;
    }
}

TEST_F(FavoritesTest, CheckFavoritesDropsBlockedAndMissingItems) {
    connector->records["A"] = {{54, false}};
    connector->records["B"] = {{54, true}};
    connector->records["'A*'"] = {{54, false}};
    // A is kept because its field 54 is false, B goes because it is true, and C goes because it
    // has no record.
    EXPECT_TRUE(shop.CheckFavorites("A|B|C", 50010, "ANNA", key));
    EXPECT_EQ(written(), "A");
    // Three item reads come first and the single write last, which is why the loop below looks at
    // the first three calls only.
    ASSERT_EQ(connector->calls.size(), 4u);
    for (const FakeConnector::Call& call : std::span(connector->calls).first(3)) {
        EXPECT_EQ(call.table, 27);
        EXPECT_EQ(show(call.columns), "54");
        EXPECT_EQ(call.searchMethod, "-");
        EXPECT_TRUE(call.keysEmpty);
    }
    EXPECT_EQ(show(connector->calls[1].filters), "(1,B)");

    forget();
    EXPECT_TRUE(shop.CheckFavorites("B|C", 50010, "ANNA", key));
    // When no item survives, the emptied list is still written, so the stored one does not keep
    // stale entries.
    EXPECT_EQ(written(), "");

    // A listed item is that very number, never a pattern.
    forget();
    EXPECT_TRUE(shop.CheckFavorites("A*", 50010, "ANNA", key));
    EXPECT_EQ(show(connector->calls.at(0).filters), "(1,'A*')");
    EXPECT_EQ(written(), "A*");

    forget();
    EXPECT_TRUE(shop.CheckFavorites("", 50010, "ANNA", key));
    // An empty list has nothing to check, so the answer is true with neither a read nor a write.
    EXPECT_THAT(connector->calls, IsEmpty());
}

TEST_F(FavoritesTest, ConnectorFailuresAreLoggedAndAnswerFalse) {
    // Only the write fails here; reads are answered with 0, so CheckFavorites gets as far as its
    // write.
    connector->respond = [](const FakeConnector::Call& call, Variant&) {
        return call.operation == "PutRecordCols" ? 4001 : 0;
    };
    EXPECT_FALSE(shop.FavoriteAdd("A", "B", 50010, "ANNA", key));
    EXPECT_FALSE(shop.FavoriteRemove("A|B", "B", 50010, "ANNA", key));
    EXPECT_FALSE(shop.CheckFavorites("A", 50010, "ANNA", key));
    const std::string text = "|Error 4001 - Exactly one record not found (PutRecordCols, Table 50010)";
    // The procedure named in each line is the public one that was called, although the failing
    // write is the same operation for all three.
    EXPECT_THAT(lines(), ElementsAre("2|ISCNav20.CMLibrary.FavoriteAdd" + text, "2|ISCNav20.CMLibrary.FavoriteRemove" + text,
                                     "2|ISCNav20.CMLibrary.CheckFavorites" + text));
    EXPECT_EQ(shop.lastReturnCode(), 4001);

    // A failed item read leaves the stored list alone.
    forget();
    // With respond cleared, the double answers with ret, so now the item read itself fails. Just
    // one line is expected for the two items.
    connector->respond = nullptr;
    connector->ret = 4000;
    EXPECT_FALSE(shop.CheckFavorites("A|B", 50010, "ANNA", key));
    EXPECT_EQ(written(), "<none>");
    EXPECT_THAT(lines(), ElementsAre("2|ISCNav20.CMLibrary.CheckFavorites|Error 4000 - Unknown error (GetRecordCols, Table 27)"));

    // A field 54 that is no truth value fails the check.
    forget();
    connector->ret = 0;
    // An array cannot be read as true or false. The check must fail rather than count the item as
    // blocked, since that would drop it from the stored list.
    connector->records["A"] = {{54, row({1})}};
    EXPECT_FALSE(shop.CheckFavorites("A", 50010, "ANNA", key));
    EXPECT_EQ(written(), "<none>");
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|ISCNav20\\.CMLibrary\\.CheckFavorites\\|.+")));
}

TEST_F(FavoritesTest, TheLoginNameIsMatchedAsItself) {
    EXPECT_TRUE(shop.FavoriteAdd("", "A", 50010, "AN*", key));
    // Unquoted, AN* would be a pattern that also fits other login names such as ANNA. The filter
    // is read from the call directly because written() expects ANNA.
    EXPECT_EQ(show(connector->calls.at(0).filters), "(1,'AN*')");
}

}  // namespace
}  // namespace quellon::modules::testing
