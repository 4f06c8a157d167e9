#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "lib/htable.h"

using quellon::Variant;

namespace {
const std::string bounds = "List index out of bounds";
}

TEST(HTable, NewTableIsEmptyWithoutErrors) {
    THTable t;
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.getValueByKey("any").isEmpty());
    EXPECT_FALSE(t.isAnyError());
    EXPECT_EQ(t.getErrorList(), "");
}

TEST(HTable, AddingAnExistingKeyReplacesItsValueAndKeepsTheFirstSpelling) {
    THTable t;
    t.add("Name", 1);
    t.add("NAME", 2);
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.getValueByKey("name"), Variant(2));
    EXPECT_EQ(t.getKeyByIndex(0), "Name");
}

TEST(HTable, DeletingShiftsPositionsAndOrphansTheSlot) {
    THTable t;
    t.add("a", 1);
    t.add("b", 2);
    t.deleteValueByIndex(0);
    EXPECT_EQ(t.getKeyByIndex(0), "b");
    EXPECT_EQ(t.getValueByIndex(0), Variant(2));
    EXPECT_TRUE(t.getValueByKey("a").isEmpty());
    t.add("a", 3);  // a new entry at the end
    EXPECT_EQ(t.getKeyByIndex(1), "a");
    EXPECT_EQ(t.getValueByKey("a"), Variant(3));
}

TEST(HTable, FailuresAreCollectedNotRaised) {
    THTable t;
    t.add("a", 1);
    t.add("b", 2);
    t.deleteValueByKey("zz");
    EXPECT_EQ(t.count(), 2);
    EXPECT_TRUE(t.isAnyError());
    EXPECT_TRUE(t.getValueByIndex(5).isEmpty());
    EXPECT_EQ(t.getKeyByIndex(-3), "");
    t.deleteValueByIndex(2);
    EXPECT_EQ(t.getErrorList(),
              "[HTable.Indexed.deleteValueByKey] " + bounds + " (-1)\r\n"
              "[HTable.Indexed.getValueByIndex] " + bounds + " (5)\r\n"
              "[HTable.Indexed.getKeyByIndex] " + bounds + " (-3)\r\n"
              "[HTable.Indexed.deleteValueByIndex] " + bounds + " (2)\r\n");
    t.clear();
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.isAnyError());  // clear keeps the error list
}

TEST(HTable, KeysAreMatchedBeforeTheirEqualsSign) {
    THTable t;
    t.add("x=y", 1);
    EXPECT_EQ(t.count(), 1);
    EXPECT_TRUE(t.getValueByKey("x=y").isEmpty());
    EXPECT_EQ(t.getValueByKey("X"), Variant(1));
    EXPECT_EQ(t.getKeyByIndex(0), "x");
    t.add("x=y", 2);
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.getValueByKey("x"), Variant(1));  // the first matching entry wins
    t.deleteValueByIndex(0);
    EXPECT_EQ(t.getValueByKey("x"), Variant(2));
}

TEST(HTable, EmptyKeyIsFoundByKeyButNotByIndex) {
    THTable t;
    t.add("", 7);
    EXPECT_EQ(t.getValueByKey(""), Variant(7));
    EXPECT_TRUE(t.getValueByIndex(0).isEmpty());
    EXPECT_FALSE(t.isAnyError());
}

TEST(HTable, ByIndexLooksUpTheKeyAgain) {
    THTable t;
    t.add("k", 1);
    t.add("K=2", 2);  // a second entry whose prefix matches the first
    EXPECT_EQ(t.getValueByIndex(1), Variant());  // "K=2" itself is not found by its whole key
    t.add("Key", 3);
    EXPECT_EQ(t.getValueByIndex(2), Variant(3));
}

TEST(HTable, HoldsObjectValuesUntilClearedOrDestroyed) {
    quellon::Ref<THTable> inner = quellon::make<THTable>();
    {
        quellon::Ref<THTable> t = quellon::make<THTable>();
        t->add("obj", inner);
        EXPECT_EQ(inner->getRefCount(), 2);
        EXPECT_EQ(t->getValueByKey("obj").object().get(), static_cast<quellon::Object*>(inner.get()));
        t->clear();
        EXPECT_EQ(inner->getRefCount(), 1);
        t->add("obj", inner);
        EXPECT_EQ(inner->getRefCount(), 2);
    }
    EXPECT_EQ(inner->getRefCount(), 1);
}

TEST(HTable, ByNameWithOutParameters) {
    quellon::Ref<THTable> t = quellon::make<THTable>();
    t->call("Add", {"a", 1.5});
    Variant v, n, any;
    t->call("getValueByKey", {"A", Variant::byRef(v)});
    t->call("count", {Variant::byRef(n)});
    t->call("isAnyError", {Variant::byRef(any)});
    EXPECT_EQ(v, Variant(1.5));
    EXPECT_EQ(n, Variant(1));
    EXPECT_EQ(any, Variant(false));
    EXPECT_EQ(t->call("getValueByKey", {"a"}), Variant(1.5));
}

// A copy rebuilt from the saved state (as when the table crosses to another
// process) answers every call as the original: order, first-match keys,
// values of any kind and the error list.
TEST(HTable, CopyFromSavedStateAnswersAsTheOriginal) {
    quellon::Ref<THTable> inner = quellon::make<THTable>();
    THTable t;
    t.add("b", 1);
    t.add("a=1", "x");
    t.add("A=2", 2.5);
    t.add("obj", inner);
    t.add("gone", 0);
    t.deleteValueByKey("gone");
    t.getValueByIndex(9);  // leaves an error
    THTable copy;
    copy.add("stale", 1);
    copy.loadValue(t.saveValue());
    ASSERT_EQ(copy.count(), t.count());
    for (int32_t i = 0; i < t.count(); ++i) {
        EXPECT_EQ(copy.getKeyByIndex(i), t.getKeyByIndex(i));
        EXPECT_EQ(copy.getValueByIndex(i), t.getValueByIndex(i));
    }
    EXPECT_EQ(copy.getValueByKey("a"), Variant("x"));
    EXPECT_EQ(copy.getValueByKey("obj").object().get(), static_cast<quellon::Object*>(inner.get()));
    EXPECT_TRUE(copy.getValueByKey("stale").isEmpty());
    EXPECT_EQ(copy.getErrorList(), t.getErrorList());
    EXPECT_THROW(copy.loadValue(Variant("not a state")), quellon::AutomationError);
}

// A saved state whose key block does not hold exactly one key per value is
// refused, and the table keeps what it had.
TEST(HTable, StateWithABadKeyBlockIsRefusedAndChangesNothing) {
    THTable t;
    t.add("ab", 1);
    t.add("c", 2);
    Variant state = t.saveValue();
    const auto& good = state.array().elements();
    const quellon::Bytes& block = good[0].bytes();
    quellon::Bytes truncated(block.begin(), block.end() - 1), longer = block;
    longer.push_back(0);
    for (const quellon::Bytes& keys : {truncated, longer, quellon::Bytes{}}) {
        THTable copy;
        copy.add("kept", 7);
        EXPECT_THROW(copy.loadValue(quellon::makeArray({Variant(keys), good[1], good[2]})), quellon::AutomationError);
        EXPECT_EQ(copy.count(), 1);
        EXPECT_EQ(copy.getValueByKey("kept"), Variant(7));
    }
}

// A table whose values are all texts carries them as one block too; it comes
// back the same through either load, empty and non-ASCII texts included.
TEST(HTable, TextValuesCrossAsOneBlock) {
    THTable t;
    t.add("name", Variant("bigpost"));
    t.add("empty", Variant(""));
    t.add("city", Variant("Z\xC3\xBCrich"));
    t.add("name", Variant("again"));  // a duplicate key keeps its own entry
    Variant state = t.saveValue();
    ASSERT_TRUE(state.array().elements()[1].isBytes());
    THTable loaded, taken;
    taken.add("stale", Variant("x"));
    loaded.loadValue(state);
    taken.takeValue(Variant(state));
    for (THTable* copy : {&loaded, &taken}) {
        ASSERT_EQ(copy->count(), t.count());
        for (int32_t i = 0; i < t.count(); ++i) {
            EXPECT_EQ(copy->getKeyByIndex(i), t.getKeyByIndex(i));
            EXPECT_EQ(copy->getValueByIndex(i), t.getValueByIndex(i));
        }
        EXPECT_TRUE(copy->getValueByKey("stale").isEmpty());
    }
}

// A mixed table still carries its values one by one, and taking its state
// over answers as loading a copy of it does.
TEST(HTable, TakingAMixedStateAnswersAsLoadingIt) {
    THTable t;
    t.add("a", Variant("x"));
    t.add("n", 42);
    t.add("d", 2.5);
    Variant state = t.saveValue();
    ASSERT_TRUE(state.array().elements()[1].isArray());
    THTable taken;
    taken.takeValue(t.saveValue());
    ASSERT_EQ(taken.count(), 3);
    EXPECT_EQ(taken.getValueByKey("a"), Variant("x"));
    EXPECT_EQ(taken.getValueByKey("n"), Variant(42));
    EXPECT_EQ(taken.getValueByKey("d"), Variant(2.5));
    EXPECT_THROW(taken.takeValue(Variant("not a state")), quellon::AutomationError);
    EXPECT_EQ(taken.count(), 3);
}

// A value block that does not hold exactly one text per key is refused, by
// either load, and the table keeps what it had.
TEST(HTable, StateWithABadValueBlockIsRefusedAndChangesNothing) {
    THTable t;
    t.add("ab", Variant("one"));
    t.add("c", Variant("two"));
    Variant state = t.saveValue();
    const auto& good = state.array().elements();
    const quellon::Bytes& block = good[1].bytes();
    quellon::Bytes truncated(block.begin(), block.end() - 1), longer = block, oneLess(block.begin(), block.end() - 7),
        oneMore = block;
    longer.push_back(0);
    oneMore.insert(oneMore.end(), {1, 0, 0, 0, 'x'});
    ASSERT_EQ(oneLess.size(), 7u);  // "one" after its length: the block of the first value alone
    for (const quellon::Bytes& values : {truncated, longer, oneLess, oneMore, quellon::Bytes{}}) {
        for (bool take : {false, true}) {
            THTable copy;
            copy.add("kept", 7);
            Variant bad = quellon::makeArray({good[0], Variant(values), good[2]});
            if (take) EXPECT_THROW(copy.takeValue(std::move(bad)), quellon::AutomationError);
            else EXPECT_THROW(copy.loadValue(bad), quellon::AutomationError);
            EXPECT_EQ(copy.count(), 1);
            EXPECT_EQ(copy.getValueByKey("kept"), Variant(7));
        }
    }
}

// Room made ahead changes nothing a caller sees; keys read in place answer
// as getKeyByIndex does, and a bad position gives "" without an error.
TEST(HTable, RoomMadeAheadAndKeysReadInPlace) {
    THTable t;
    t.add("first=1", 1);
    t.reserve(3, 10);
    t.add("Second", 2);
    t.add("FIRST", 3);
    t.add("third", 4);
    ASSERT_EQ(t.count(), 3);
    EXPECT_EQ(t.getValueByKey("first"), Variant(3));
    for (int32_t i = 0; i < t.count(); ++i) EXPECT_EQ(t.keyAt(i), t.getKeyByIndex(i));
    EXPECT_EQ(t.keyAt(0), "first");
    EXPECT_EQ(t.keyAt(-1), "");
    EXPECT_EQ(t.keyAt(3), "");
    EXPECT_FALSE(t.isAnyError());
}

// A copy shares the entries of a table kept for sharing until one of the
// two changes, and has its own of any other table: whichever of them is
// changed, and however, the other keeps what both had.
TEST(HTable, ACopyAndItsTableKeepTheirEntriesWhicheverOfThemChanges) {
    auto entries = [](THTable& t) {
        std::string all;
        for (int32_t i = 0; i < t.count(); ++i) all += t.getKeyByIndex(i) + "=" + t.getValueByIndex(i).toText() + ";";
        return all;
    };
    struct Case {
        const char* what;
        std::function<void(THTable&)> change;
    } cases[] = {
        {"value replaced", [](THTable& t) { t.add("b", "other"); }},
        {"key added", [](THTable& t) { t.add("d", 4); }},
        {"key removed", [](THTable& t) { t.deleteValueByKey("a"); }},
        {"key removed at its position", [](THTable& t) { t.deleteValueByIndex(2); }},
        {"cleared", [](THTable& t) { t.clear(); }},
        {"room made", [](THTable& t) { t.reserve(100, 1000); }},
        {"a state loaded", [](THTable& t) {
             THTable other;
             other.add("x", 1);
             t.loadValue(other.saveValue());
         }},
        {"a state taken over", [](THTable& t) {
             THTable other;
             other.add("x", 1);
             t.takeValue(other.saveValue());
         }},
        {"an error collected", [](THTable& t) { t.getValueByIndex(9); }},
    };
    for (const Case& c : cases) {
        for (const int way : {0, 1, 2, 3}) {
            const bool changeTheCopy = way & 1, shared = way & 2;
            THTable table;
            table.add("a", 1);
            table.add("b", "two");
            table.add("c=3", 3.5);
            if (shared) table.shareEntries();
            const std::string before = entries(table);
            quellon::Ref<quellon::Object> made = table.copy();
            auto* copy = dynamic_cast<THTable*>(made.get());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(entries(*copy), before) << c.what;
            EXPECT_EQ(copy->getValueByKey("C"), Variant(3.5)) << c.what;

            THTable& changed = changeTheCopy ? *copy : table;
            THTable& other = changeTheCopy ? table : *copy;
            const uint64_t otherChanges = other.changeCount();
            c.change(changed);
            EXPECT_EQ(entries(other), before) << c.what << (changeTheCopy ? " in the copy" : " in the table")
                                              << (shared ? ", shared" : "");
            EXPECT_EQ(other.getValueByKey("b"), Variant("two")) << c.what;
            EXPECT_EQ(other.changeCount(), otherChanges) << c.what;
            EXPECT_FALSE(other.isAnyError()) << c.what;
            // and the changed one answers as a table that was never copied
            THTable alone;
            alone.add("a", 1);
            alone.add("b", "two");
            alone.add("c=3", 3.5);
            c.change(alone);
            EXPECT_EQ(entries(changed), entries(alone)) << c.what;
            EXPECT_EQ(changed.getErrorList(), alone.getErrorList()) << c.what;
        }
    }
}

// A copy of a copy, and copies made after a change, share or part as the
// first copy does; the errors a table collected stay with it.
TEST(HTable, CopiesOfCopiesAndErrorsStayApart) {
    THTable table;
    table.add("a", 1);
    table.getKeyByIndex(5);
    quellon::Ref<quellon::Object> first = table.copy();
    auto& copy = dynamic_cast<THTable&>(*first);
    EXPECT_FALSE(copy.isAnyError());
    quellon::Ref<quellon::Object> second = copy.copy();
    auto& copyOfCopy = dynamic_cast<THTable&>(*second);
    copy.add("b", 2);
    quellon::Ref<quellon::Object> third = copy.copy();
    auto& afterChange = dynamic_cast<THTable&>(*third);
    table.add("a", 10);
    EXPECT_EQ(copyOfCopy.count(), 1);
    EXPECT_EQ(copyOfCopy.getValueByKey("a"), Variant(1));
    EXPECT_EQ(afterChange.count(), 2);
    EXPECT_EQ(afterChange.getValueByKey("a"), Variant(1));
    EXPECT_EQ(table.getValueByKey("a"), Variant(10));
    EXPECT_TRUE(table.isAnyError());
}

// Sessions copy a table that all of them read: two threads copy it while a
// third reads it, and none of them changes it (run under ThreadSanitizer too).
TEST(HTable, TwoThreadsCopyATableWhileAThirdReadsIt) {
    for (const bool shared : {false, true}) {
        THTable table;
        for (int32_t i = 0; i < 40; ++i) table.add("k" + std::to_string(i), i);
        if (shared) table.shareEntries();
        const ITableBulk& bulk = table;
        const uint64_t changes = table.changeCount();
        const std::string_view lastKey = bulk.keyAt(39);
        std::atomic<int> ready{0};
        auto together = [&] {
            ++ready;
            while (ready < 3) std::this_thread::yield();
        };
        std::atomic<int> wrong{0};
        auto copier = [&] {
            together();
            for (int n = 0; n < 300; ++n) {
                quellon::Ref<quellon::Object> copy = bulk.copy();
                auto& t = dynamic_cast<THTable&>(*copy);
                if (t.count() != 40 || t.getValueByKey("k39") != Variant(39)) ++wrong;
                t.add("k0", -1);  // a copy's change stays with it
            }
        };
        auto reader = [&] {
            together();
            for (int n = 0; n < 300; ++n)
                if (table.getValueByKey("k0") != Variant(0) || bulk.keyAt(39) != "k39") ++wrong;
        };
        std::thread first(copier), second(copier), third(reader);
        first.join();
        second.join();
        third.join();
        EXPECT_EQ(wrong, 0) << shared;
        EXPECT_EQ(table.changeCount(), changes);
        EXPECT_EQ(bulk.keyAt(39).data(), lastKey.data()) << "the table keeps its entries where they were";
        EXPECT_EQ(table.getValueByKey("k0"), Variant(0));
    }
}
