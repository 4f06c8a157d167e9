// What a save writes: only what its user changed, over the record as the ERP holds it.
#include <gtest/gtest.h>

#include "demo/control/record_merge.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

// A record of the fields 3 (number), 11 (reference) and 21 (shipment date as text here), one row per entry.
Variant record(const std::vector<std::vector<Variant>>& rows) {
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(rows.size()), 0, 2);
    const int32_t fields[] = {3, 11, 21};
    for (int32_t c = 0; c < 3; ++c) a.at(0, c) = fields[c];
    for (size_t r = 0; r < rows.size(); ++r)
        for (int32_t c = 0; c < 3; ++c) a.at(static_cast<int32_t>(r) + 1, c) = rows[r][static_cast<size_t>(c)];
    return Variant(std::move(a));
}

}  // namespace

TEST(RecordMerge, ASaveCarriesOnlyTheFieldsItsUserChanged) {
    const Variant base = record({{"SO1006", "", "2024-03-01"}});
    const Variant mine = record({{"SO1006", "", "2024-04-02"}});      // only the date changed here
    const Variant theirs = record({{"SO1006", "CLERK-1", "2024-03-01"}});
    const demorecord::Merged m = demorecord::merge(base, 1, mine, 1, theirs, 1);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(demorecord::valueOf(m.record, 11, 1).toText(), "CLERK-1");
    EXPECT_EQ(demorecord::valueOf(m.record, 21, 1).toText(), "2024-04-02");
    // Nothing changed here: nothing to write.
    EXPECT_FALSE(demorecord::merge(base, 1, base, 1, theirs, 1).changed);
}

TEST(RecordMerge, LinesAreFoundByTheirNumberAndJoined) {
    const Variant lines = record({{"10000", "a", "x"}, {"20000", "b", "y"}, {"30000", "c", "z"}});
    EXPECT_EQ(demorecord::rowOf(lines, 3, Variant("20000")), 2);
    EXPECT_EQ(demorecord::rowOf(lines, 3, Variant("40000")), 0);
    EXPECT_EQ(demorecord::changedFields(lines, 1, lines, 3), (std::vector<int32_t>{3, 11, 21}));
    EXPECT_TRUE(demorecord::valueOf(lines, 11, 4).isEmpty());
    const Variant joined = demorecord::joinRows({demorecord::merge(lines, 3, lines, 3, lines, 3).record,
                                                 demorecord::merge(lines, 1, lines, 1, lines, 1).record});
    EXPECT_EQ(joined.array().ubound(1), 2);
    EXPECT_EQ(demorecord::valueOf(joined, 11, 1).toText(), "c");
    EXPECT_EQ(demorecord::valueOf(joined, 11, 2).toText(), "a");
    EXPECT_TRUE(demorecord::joinRows({}).isEmpty());
}

// A value is held as written when the ERP gives it back as it keeps it: a figure to the millionth,
// of whatever number kind; a text exactly.
TEST(RecordMerge, AValueIsHeldAsWrittenToTheMillionth) {
    const struct {
        Variant held, written;
        bool same;
    } cases[] = {{Variant(468.3), Variant(3 * 156.1), true},
                 {Variant(2.0), Variant(int16_t{2}), true},
                 {Variant(1.0), Variant(1.0000004), true},
                 {Variant(1.0), Variant(1.000002), false},
                 {Variant(469.0), Variant(468.99), false},
                 {Variant("P102"), Variant("P102"), true},
                 {Variant("P102"), Variant("p102"), false},
                 {Variant("2"), Variant(2.0), false},
                 {Variant(), Variant(0.0), false}};
    for (const auto& c : cases)
        EXPECT_EQ(demorecord::storedAs(c.held, c.written), c.same) << c.held.toText() << " / " << c.written.toText();
}
