#include <gtest/gtest.h>

#include "lib/ftable.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {
const char* const addText =
    "[FTable.Indexed.Add] Chcete pridat hodnoty, aniz by byly predem definovany nazvy sloupcu metodou DefineColumns.\r\n";
const char* const keyText =
    "[FTable.Indexed.defineKey] Jmeno klice nebylo nalezeno mezi jmeny polozek (nebylo definovano v metode "
    "DefineColumns)\r\n";

Variant row(std::vector<Variant> v) { return quellon::makeArray(std::move(v)); }
}  // namespace

TEST(FTable, FillFromStrings) {
    TFTable t;
    t.fillFromStrings("Item;Quantity\r\nA1;5\nB2;7");
    EXPECT_EQ(t.columnCount(), 2);
    EXPECT_EQ(t.getColNameByIndex(0), "Item");
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.getFieldByKey("A1", "Quantity"), Variant("5"));
    EXPECT_EQ(t.getFieldByIndex(1, "quantity"), Variant("7"));
    EXPECT_FALSE(t.isAnyError());
}

TEST(FTable, EmptyFieldShiftsLaterValuesLeft) {
    TFTable t;
    t.fillFromStrings("Item;Quantity;Price\nA1;;5");
    EXPECT_EQ(t.getFieldByKey("A1", "Quantity"), Variant("5"));
    EXPECT_TRUE(t.getFieldByKey("A1", "Price").isEmpty());
    EXPECT_FALSE(t.isAnyError());
}

TEST(FTable, KeysIgnoreCaseAndReplaceRows) {
    TFTable t;
    t.fillFromStrings("Item;Quantity\nA1;5\na1;9");
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.getFieldByKey("A1", "Quantity"), Variant("9"));
}

TEST(FTable, AddBeforeColumnsIsAnError) {
    TFTable t;
    t.add(row({"x"}));
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.getErrorList(), addText);
}

TEST(FTable, KeyColumn) {
    TFTable t;
    t.defineColumns(row({"Code", "Name"}));
    t.add(row({"C1", "first"}));  // without defineKey rows are keyed by the first column
    EXPECT_EQ(t.getFieldByKey("C1", "Name"), Variant("first"));

    t.defineKey("Name");
    t.add(row({"C2", "second"}));
    EXPECT_EQ(t.getFieldByKey("second", "Code"), Variant("C2"));

    t.defineKey("Nope");
    EXPECT_EQ(t.getErrorList(), keyText);
    EXPECT_THROW(t.add(row({"C3", "third"})), quellon::AutomationError);
}

TEST(FTable, ReadsAndWritesFailQuietly) {
    TFTable t;
    t.fillFromStrings("Item;Quantity\nA1;5");
    t.deleteByKey("zz");
    EXPECT_EQ(t.count(), 1);
    EXPECT_TRUE(t.getFieldByIndex(3, "Item").isEmpty());
    EXPECT_TRUE(t.getFieldByKey("A1", "Nope").isEmpty());
    t.setFieldByKey("zz", "Quantity", 1);
    t.setFieldByIndex(9, "Quantity", 1);
    EXPECT_FALSE(t.isAnyError());
    EXPECT_EQ(t.getColNameByIndex(2), "");
    EXPECT_EQ(t.getErrorList(), "[FTable.Indexed.getColNameByIndex] List index out of bounds (2)\r\n");
}

TEST(FTable, FieldsByColumnPositionReadWhatNamesRead) {
    TFTable t;
    t.defineColumns(row({"Item", "Qty", "qty"}));
    t.add(row({"A1", 5, 6}));
    t.add(row({"B2", 7}));      // a short row has no third field
    t.add(row({"a1", 9, 10}));  // replaces the first row in its place
    EXPECT_EQ(t.columnIndex("QTY"), 1);  // the first column of that name without regard to case
    EXPECT_EQ(t.columnIndex("Price"), -1);
    for (int32_t index : {-1, 0, 1, 2}) {
        for (const char* name : {"Item", "Qty", "qty", "Price"}) {
            const Variant* inPlace = t.fieldAt(index, t.columnIndex(name));
            const Variant byName = t.getFieldByIndex(index, name);
            EXPECT_EQ(inPlace ? *inPlace : Variant(), byName) << index << " " << name;
        }
    }
    ASSERT_NE(t.fieldAt(0, 1), nullptr);
    EXPECT_EQ(*t.fieldAt(0, 1), Variant(9));
    EXPECT_EQ(t.fieldAt(1, 2), nullptr);
    EXPECT_EQ(t.fieldAt(0, 3), nullptr);
}

// Reading a field leaves the table as it was: a row whose array the caller
// still holds is read where it is, not made the table's own.
TEST(FTable, ReadingByKeyOrPositionChangesNoRow) {
    TFTable t;
    t.defineColumns(row({"Item", "Qty"}));
    const Variant held = row({"A1", 5});
    t.add(held);
    const Variant* before = t.fieldAt(0, 1);
    EXPECT_EQ(t.getFieldByKey("a1", "qty"), Variant(5));
    EXPECT_EQ(t.getFieldByIndex(0, "Qty"), Variant(5));
    EXPECT_TRUE(t.getFieldByKey("B2", "Qty").isEmpty());
    EXPECT_TRUE(t.getFieldByKey("A1", "Price").isEmpty());
    EXPECT_EQ(t.fieldAt(0, 1), before) << "a read moved the row";
    EXPECT_EQ(&held.array().at(held.array().lbound() + 1), before) << "the row is still the array its caller holds";
    EXPECT_FALSE(t.isAnyError());
}

TEST(FTable, SettingAndDeletingFields) {
    TFTable t;
    t.fillFromStrings("Item;Quantity\nA1;5\nB2;7");
    t.setFieldByKey("b2", "Quantity", 8);
    EXPECT_EQ(t.getFieldByKey("B2", "Quantity"), Variant(8));
    t.setFieldByIndex(0, "Item", "Z9");  // the key index keeps the old key
    EXPECT_EQ(t.getFieldByKey("A1", "Item"), Variant("Z9"));
    t.deleteByIndex(0);
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.getFieldByIndex(0, "Quantity"), Variant(8));
    t.deleteByKey("B2");
    EXPECT_EQ(t.count(), 0);
}

TEST(FTable, BlankTextLeavesTheTableAsItWas) {
    TFTable t;
    t.fillFromStrings("Item\nA1");
    t.fillFromStrings(" \r\n\t\n");
    EXPECT_EQ(t.count(), 1);
}

TEST(FTable, RowsKeepTheirLowerBound) {
    TFTable t;
    t.defineColumns(row({"k", "v"}));
    SafeArray r = SafeArray::vector(5, 6);
    r.at(5) = "key";
    r.at(6) = "value";
    t.add(Variant(r));
    EXPECT_EQ(t.getFieldByKey("key", "v"), Variant("value"));
}

// A copy rebuilt from the saved state keeps columns, key column, rows and errors.
TEST(FTable, CopyFromSavedStateAnswersAsTheOriginal) {
    TFTable t;
    t.fillFromStrings("Item;Quantity\r\nA1;5\nB2;7\nC3;9");
    t.defineKey("Quantity");
    t.defineKey("Item");
    t.deleteByKey(Variant("B2"));
    TFTable taken;
    taken.takeValue(t.saveValue());  // the rows move in instead of being copied
    EXPECT_EQ(taken.count(), 2);
    EXPECT_EQ(taken.getFieldByKey(Variant("c3"), "Quantity"), Variant("9"));
    EXPECT_EQ(taken.getFieldByIndex(0, "Item"), Variant("A1"));
    TFTable copy;
    copy.loadValue(t.saveValue());
    EXPECT_EQ(copy.columnCount(), 2);
    EXPECT_EQ(copy.getColNameByIndex(1), "Quantity");
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(copy.getFieldByKey(Variant("c3"), "Quantity"), Variant("9"));
    EXPECT_EQ(copy.getFieldByIndex(0, "Item"), Variant("A1"));
    copy.add(row({Variant("D4"), Variant("1")}));
    EXPECT_EQ(copy.getFieldByKey(Variant("D4"), "Quantity"), Variant("1")) << "the key column travels too";
    EXPECT_EQ(copy.getErrorList(), t.getErrorList());
}

// Column names are matched without regard to case, accented letters included, the first
// of equal names winning, in the table itself and in copies made from its saved state.
TEST(FTable, ColumnNamesMatchWithoutRegardToCaseInOriginalAndCopies) {
    TFTable t;
    t.defineColumns(row({"Položka", "Množství", "MNOŽSTVÍ", "Cena", ""}));
    TFTable copy, taken;
    copy.loadValue(t.saveValue());
    taken.takeValue(t.saveValue());
    const std::pair<const char*, int32_t> cases[] = {
        {"položka", 0}, {"POLOŽKA", 0}, {"množství", 1}, {"MNOŽSTVÍ", 1}, {"cena", 3},
        {"", 4},        {"Cen", -1},    {"Cenа", -1} /* a Cyrillic а */, {"položkа", -1}};
    for (const auto& [name, column] : cases) {
        EXPECT_EQ(t.columnIndex(name), column) << name;
        EXPECT_EQ(copy.columnIndex(name), column) << name;
        EXPECT_EQ(taken.columnIndex(name), column) << name;
    }
    t.defineColumns(row({"A"}));
    EXPECT_EQ(t.columnIndex("množství"), -1);
    EXPECT_EQ(t.columnIndex("a"), 0);
}

// A table filled again page by page through newRow: the rows of the last page
// come back empty, what they held is released at the clear, and a row the
// caller still holds keeps its values.
TEST(FTable, RowsHandedOutAgainAfterClearStartEmpty) {
    TFTable t;
    t.defineColumns(row({"k", "v"}));
    auto inner = quellon::make<TFTable>();
    Variant held = row({"held", "kept"});
    t.add(held);
    for (int32_t i = 0; i < 3; ++i) {
        Variant r = t.newRow(2);
        ASSERT_EQ(r.array().lbound(), 1);
        ASSERT_EQ(r.array().size(), 2u);
        r.mutableArray().at(1) = "p1-" + std::to_string(i);
        r.mutableArray().at(2) = Variant(inner);
        t.add(r);
    }
    EXPECT_EQ(inner->refCount(), 4);
    t.defineColumns(row({"k", "v"}));
    EXPECT_EQ(inner->refCount(), 1);
    EXPECT_EQ(held, row({"held", "kept"}));
    for (int32_t n : {2, 2, 3, 2, 2}) {
        Variant r = t.newRow(n);
        ASSERT_EQ(r.array().lbound(), 1);
        ASSERT_EQ(r.array().size(), static_cast<size_t>(n));
        for (const Variant& v : r.array().elements()) EXPECT_TRUE(v.isEmpty());
    }
    Variant r = t.newRow(2);
    r.mutableArray().at(1) = "p2";
    t.add(r);
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.getFieldByKey("p1-0", "k"), Variant());
    EXPECT_EQ(t.getFieldByIndex(0, "k"), Variant("p2"));
    EXPECT_TRUE(t.getFieldByIndex(0, "v").isEmpty());
}
