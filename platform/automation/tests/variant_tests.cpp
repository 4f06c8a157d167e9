/*
 * Tests Variant and SafeArray: which kind each constructor picks, how copies, references and held
 * objects behave, and how array indexes are checked. Kinds and equality are the base for the rest,
 * since most checks compare a result with a freshly made Variant.
 */
#include <gtest/gtest.h>

#include "platform/automation/classinfo.h"
#include "platform/automation/variant.h"

using namespace quellon;

TEST(Variant, KindsAndEmptyVersusNothing) {
    EXPECT_EQ(Variant().type(), VarType::Empty);
    EXPECT_EQ(Variant::null().type(), VarType::Null);
    EXPECT_EQ(Variant(int16_t{5}).type(), VarType::I2);
    EXPECT_EQ(Variant(5).type(), VarType::I4);
    EXPECT_EQ(Variant(1.5f).type(), VarType::R4);
    EXPECT_EQ(Variant(1.5).type(), VarType::R8);
    EXPECT_EQ(Variant(Currency{12345}).type(), VarType::Currency);
    EXPECT_EQ(Variant(Date{1.0}).type(), VarType::Date);
    EXPECT_EQ(Variant(true).type(), VarType::Bool);
    // Needs the constructor for const char*: without it the pointer would convert to bool and the
    // kind would be Bool.
    EXPECT_EQ(Variant("a").type(), VarType::Text);
    EXPECT_EQ(Variant(ErrorCode{E_FAIL}).type(), VarType::Error);
    EXPECT_EQ(Variant(Bytes{1, 2}).type(), VarType::Bytes);
    EXPECT_EQ(makeArray({1, 2}).type(), VarType::Array);

    Variant nothing = Variant::nothing();
    EXPECT_TRUE(nothing.isObject());
    EXPECT_TRUE(nothing.isNothing());
    EXPECT_FALSE(Variant().isNothing());
    // Nothing is of the object kind with a null reference and Empty is a kind of its own, so the
    // two differ before any value is compared.
    EXPECT_NE(nothing, Variant());
}

TEST(Variant, ArrayCopiesAreDeep) {
    Variant a = makeArray({1, "x"});
    Variant b = a;
    // Both variants share one block until this call, which gives b a block of its own before the
    // write.
    b.mutableArray().at(0) = 42;
    EXPECT_EQ(a.array().at(0), Variant(1));
    EXPECT_EQ(b.array().at(0), Variant(42));

    Variant bytes(Bytes{1, 2, 3});
    Variant copy = bytes;
    copy.mutableBytes()[0] = 9;
    EXPECT_EQ(bytes.bytes()[0], 1);
}

TEST(Variant, ArrayBoundsAndIndexes) {
    // Rows 1 to 2 and columns 5 to 7 make six elements. Index (2, 7) is row 1 and column 2 counted
    // from zero, so it lands at 1 * 3 + 2 = 5, the last one.
    SafeArray m = SafeArray::matrix(1, 2, 5, 7);
    EXPECT_EQ(m.dims(), 2);
    EXPECT_EQ(m.lbound(1), 1);
    EXPECT_EQ(m.ubound(1), 2);
    EXPECT_EQ(m.lbound(2), 5);
    EXPECT_EQ(m.ubound(2), 7);
    m.at(2, 7) = "last";
    m.at(1, 5) = "first";
    EXPECT_EQ(m.elements().back(), Variant("last"));
    EXPECT_EQ(m.elements().front(), Variant("first"));

    struct Bad {
        int32_t row, col;
    };
    // Each pair is one step outside a single bound. For (1, 8) the computed position would be 3,
    // which lies inside the six elements, so checking only the final position would miss it.
    for (Bad b : {Bad{0, 5}, Bad{3, 5}, Bad{1, 4}, Bad{1, 8}}) {
        try {
            m.at(b.row, b.col);
            ADD_FAILURE() << b.row << "," << b.col;
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.code(), DISP_E_BADINDEX);
        }
    }
    EXPECT_THROW(m.at(1), AutomationError);  // wrong number of indexes
    EXPECT_THROW(m.lbound(3), AutomationError);

    SafeArray v = SafeArray::vector(1, 3);
    EXPECT_THROW(v.at(0), AutomationError);
    EXPECT_NO_THROW(v.at(3));
    // An upper bound below the lower one is a legal way to ask for an empty array.
    EXPECT_EQ(SafeArray::vector(0, -1).size(), 0u);
}

TEST(Variant, ByReferenceReadsAndWritesTheTarget) {
    Variant target = 1;
    Variant ref = Variant::byRef(target);
    EXPECT_EQ(ref.type(), VarType::ByRef);
    EXPECT_EQ(ref.toI4(), 1);
    // Assigning to ref itself would replace the reference with a text and leave the target at 1;
    // deref() is what leads the write to the target.
    ref.deref() = "changed";
    EXPECT_EQ(target, Variant("changed"));
    EXPECT_EQ(ref, Variant("changed"));  // comparison looks through the reference
}

TEST(Variant, WrongKindAccessFailsWithTypeMismatch) {
    try {
        // Direct access tries no conversion, so a text fails here whatever it says.
        Variant("x").i4();
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), DISP_E_TYPEMISMATCH);
    }
}

TEST(Variant, ObjectValuesHoldReferences) {
    struct Plain : Object {};
    Ref<Object> o = make<Plain>();
    EXPECT_EQ(o->refCount(), 1);
    {
        Variant v = o;
        Variant w = v;
        // One reference each for o, v and w. The array below holds a copy of v as its element,
        // which makes four.
        EXPECT_EQ(o->refCount(), 3);
        Variant arr = makeArray({v});
        EXPECT_EQ(o->refCount(), 4);
    }
    EXPECT_EQ(o->refCount(), 1);
}
