// Transfer on the insertion company: its stop labels, the line it writes
// read back from the store, the numbering of journal lines from the batch's
// series or last line, and failures that leave the store as it was.
#include <cstdio>
#include <cstdlib>

#include "modules/support/value_text.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class Transfer : public JournalTest {
protected:
    // The call's result is an array whose first element is the stop label, empty once the line is
    // written, or Empty when the call failed.
    Variant transfer(std::initializer_list<std::pair<const char*, Variant>> params) {
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : params) p->add(k, v);
        return module->call("InsertRecordSet", {"Transfer", Variant(p), Variant::nothing()});
    }
    Variant move(const char* item = "1000", Variant quantity = 3.0) {
        return transfer({{"ItemNo", item}, {"Quantity", quantity}, {"SourceLoc", "BLUE"}, {"TargetLoc", "RED"}});
    }

    // Joins journal lines, series lines and items, so one comparison shows a change in any of
    // them. The user's table 50000 is left out: clearing its field 11 does not upset the
    // comparison.
    std::string store() const { return joined(storeRows(83, "")) + joined(storeRows(309, "")) + joined(storeRows(27, "")); }
};

TEST_F(Transfer, StopLabelsReadNothing) {
    struct Case {
        std::vector<std::pair<const char*, Variant>> params;
        const char* label;
    };
    // The order of the stops counts: the first row also has equal locations, yet gets Transfer-A,
    // so the missing item is found before Transfer-E's equality. The Transfer-D row sends its
    // quantity as the text "1", which passes the quantity stop.
    const Case cases[] = {
        {{{"Quantity", 1}, {"SourceLoc", "A"}, {"TargetLoc", "A"}}, "Transfer-A"},
        {{{"ItemNo", "1000"}, {"SourceLoc", "A"}, {"TargetLoc", "B"}}, "Transfer-B"},
        {{{"ItemNo", "1000"}, {"Quantity", -2}, {"SourceLoc", "A"}, {"TargetLoc", "B"}}, "Transfer-B"},
        {{{"ItemNo", "1000"}, {"Quantity", 1}, {"TargetLoc", "B"}}, "Transfer-C"},
        {{{"ItemNo", "1000"}, {"Quantity", "1"}, {"SourceLoc", "A"}}, "Transfer-D"},
        {{{"ItemNo", "1000"}, {"Quantity", 1}, {"SourceLoc", "BLUE"}, {"TargetLoc", "BLUE"}}, "Transfer-E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        forget();
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : c.params) p->add(k, v);
        // Lower case here and "Transfer" in the helper reach the same command, so its case does
        // not matter.
        Variant r = module->call("InsertRecordSet", {"transfer", Variant(p), Variant::nothing()});
        ASSERT_TRUE(r.isArray());
        EXPECT_EQ(r.array().at(0).toText(), c.label);
        EXPECT_EQ(pendingOf(r.array().at(1)), "||||||||");
        EXPECT_THAT(calls(), IsEmpty());
        EXPECT_THAT(logged(), IsEmpty());
    }
    // Codes differing only in case are different locations.
    setField(50003, 42, "CASE");
    Variant r = transfer({{"ItemNo", "1000"}, {"Quantity", 1}, {"SourceLoc", "blue"}, {"TargetLoc", "BLUE"}});
    EXPECT_EQ(r.array().at(0).toText(), "") << description();
    // The line is written; the store keeps codes upper-cased.
    EXPECT_THAT(storeRows(83, "41 9 50"), Contains("CASE\tBLUE\tBLUE"));
    setField(50003, 42, "EMPTY");
}

// Each row moves the item in a batch of its own; the series lines never change.
TEST_F(Transfer, LinesNumberedFromSeriesOrLastLine) {
    struct Case {
        const char* batch;
        const char* stored;  // batch, line number, document number; or the error
        bool fails;
    };
    // A batch's first line is 10000; PAY gets 10000 here and 20000 in the next test, so the step
    // is 10000. A-015 itself can still be given, as to A5 and END, while FULL and FULLLINE would
    // have to go past it and fail.
    const Case cases[] = {
        {"EMPTY", "EMPTY\t10000\t", false},
        {"PAY", "PAY\t10000\tPAY0100", false},
        {"HASLINE", "HASLINE\t30000\tPAY0100", false},
        {"A5", "A5\t10000\tA-015", false},
        {"END", "END\t10000\tA-015", false},
        {"K", "K\t10000\tK-0001", false},
        {"LATER", "LATER\t10000\tL006", false},
        {"TWO", "TWO\t10000\tT006", false},
        {"FULL", "You cannot assign numbers greater than A-015 from the number series FULL", true},
        {"FULLLINE", "You cannot assign numbers greater than A-015 from the number series FULL", true},
        {"NOSTART", "You must specify Starting No. in the number series NOSTART", true},
        {"CLOSED", "You cannot assign new numbers from the number series CLOSED", true},
    };
    const auto series = storeRows(309, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        setField(50003, 42, c.batch);
        // Gives field 11 a value, so that reading it empty after the move proves the call cleared
        // it.
        setField(50000, 11, 1);
        const std::string before = store();
        forget();
        Variant r = move();
        EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre("jdoe\t"));  // cleared first, also when the line fails
        if (c.fails) {
            EXPECT_TRUE(r.isEmpty());
            EXPECT_EQ(description(), c.stored);
            EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmarValidate.Validate.InsertRecordSet.Transfer.0|") +
                                              c.stored));
            EXPECT_EQ(store(), before);
        } else {
            ASSERT_TRUE(r.isArray()) << description();
            EXPECT_EQ(r.array().at(0).toText(), "");
            EXPECT_THAT(storeRows(83, "41 2 7"), Contains(std::string(c.stored)));
        }
    }
    EXPECT_EQ(storeRows(309, ""), series);
    setField(50003, 42, "EMPTY");
}

TEST_F(Transfer, TheLineItWrites) {
    setField(50003, 42, "PAY");
    ASSERT_TRUE(move("1000", 2.5).isArray()) << description();
    const std::string fields = "1 2 3 4 5 7 8 9 10 13 15 17 37 41 50 58 60 70 5404 5407 5413 5415";
    const auto lines = storeRows(83, fields);
    ASSERT_FALSE(lines.empty());
    // The date comes from the store instead of the clock. The expected row holds it twice, in
    // fields 4 and 60, so the two must agree, and the check at the end keeps an empty date from
    // passing.
    const auto day = storeRows(83, "4").back();
    // The batch got its first line from the numbering test before.
    EXPECT_THAT(lines, Contains("TRANSFER\t20000\t1000\t" + day + "\t4\tPAY0100\tBicycle\tBLUE\tRESALE\t2.5\t2.5\t80.5\t2\tPAY\tRED\t"
                            "RETAIL\t" + day + "\t1\t1\tPCS\t2.5\t2.5"));
    EXPECT_FALSE(day.empty());
    setField(50003, 42, "EMPTY");
}

TEST_F(Transfer, FailuresWriteNothing) {
    struct Case {
        const char* what;
        int32_t setupField;
        const char* setupValue;
        Variant item, quantity;
        const char* text;
    };
    // The item number is compared literally: taken as a filter, '1000|*' would have found item
    // 1000. A setupField of 0 leaves the setup as it is.
    const Case cases[] = {
        {"unknown item", 0, "", "9999", 1.0, "Item No. '9999' not found"},
        {"item with filter characters", 0, "", "1000|*", 1.0, "Item No. '1000|*' not found"},
        {"quantity not a number", 0, "", "1000", "abc", "Parameter 'Quantity' must be a number"},
        {"huge quantity", 0, "", "1000", 1e300, "Parameter 'Quantity' is out of range"},
        {"no template name", 41, "", "1000", 1.0,
         "You must specify Transfer Journal Template Name in Quellon Setup Primary Key = ''"},
        {"no batch name", 42, "", "1000", 1.0,
         "You must specify Transfer Journal Batch Name in Quellon Setup Primary Key = ''"},
        {"no template", 41, "OTHER", "1000", 1.0, "Item Journal Template Name 'OTHER' does not exist"},
        {"no batch", 42, "NONE", "1000", 1.0,
         "Item Journal Batch (Journal Template Name = 'TRANSFER', Name = 'NONE') does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setupField) setField(50003, c.setupField, c.setupValue);
        setField(50000, 11, 1);
        const std::string before = store();
        forget();
        // The text made by textOf lives until the end of this whole expression, so the pointer
        // stays valid throughout the call to move.
        EXPECT_TRUE(move(textOf(c.item).c_str(), c.quantity).isEmpty());
        EXPECT_EQ(description(), c.text);
        EXPECT_THAT(logged(),
                    ElementsAre(std::string("3|QLTellmarValidate.Validate.InsertRecordSet.Transfer.0|") + c.text));
        EXPECT_EQ(store(), before);
        // Field 11 keeps its 1: these failures are found before the step that clears it, unlike
        // the number series failures above, which come after it.
        EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre("jdoe\t1"));
        // Puts back the one setup field the row changed, so that the next row fails for its own
        // reason only.
        if (c.setupField) setField(50003, c.setupField, c.setupField == 41 ? "TRANSFER" : "EMPTY");
    }
}

}  // namespace
}  // namespace quellon::modules::testing
