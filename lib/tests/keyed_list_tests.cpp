#include <gtest/gtest.h>

#include <optional>
#include <cctype>
#include <cstdint>
#include <random>

#include "lib/keyed_list.h"
#include "platform/text/casefold.h"

namespace {

// The rules read off the entries themselves: the first entry in order whose
// prefix equals the key without regard to case.
struct Plain {
    struct Entry {
        std::string key;
        int32_t slot;
    };
    std::vector<Entry> entries;
    int32_t position(std::string_view key) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (quellon::text::iequals(KeyedList::prefixOf(entries[i].key), key)) return static_cast<int32_t>(i);
        return -1;
    }
};

void answersAsAPlainScan(int numbers, int32_t most) {
    const char* const stems[] = {"a", "A", "b", "key", "KEY", "k\xc3\xa9y", "K\xc3\x89Y", ""};
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto keyOf = [&] {
        std::string k = stems[pick(8)];
        k += std::to_string(pick(numbers));
        if (pick(4) == 0) k += "=" + std::to_string(pick(3));
        return k;
    };
    KeyedList list;
    Plain plain;
    int32_t slots = 0;
    for (int step = 0; step < 20000; ++step) {
        int op = list.count() > most ? 5 : pick(10);
        if (op < 5) {
            std::string k = keyOf();
            list.append(k, ++slots);
            plain.entries.push_back({k, slots});
        } else if (op < 7 && list.count() > 0) {
            int32_t pos = pick(list.count());
            list.removeAt(pos);
            plain.entries.erase(plain.entries.begin() + pos);
        } else if (op < 8) {
            std::string k = keyOf();
            if (k.find('=') != std::string::npos) continue;
            auto [slot, fresh] = list.findOrAppend(k, [&] { return ++slots; });
            int32_t pos = plain.position(k);
            ASSERT_EQ(fresh, pos < 0) << k;
            if (fresh) {
                plain.entries.push_back({k, slot});
            } else {
                ASSERT_EQ(slot, plain.entries[static_cast<size_t>(pos)].slot) << k;
            }
        } else {
            std::string k = keyOf();
            int32_t pos = plain.position(k);
            ASSERT_EQ(list.findPosition(k), pos) << k;
            std::optional<int32_t> slot = list.findSlot(k);
            ASSERT_EQ(slot.has_value(), pos >= 0) << k;
            if (slot) {
                ASSERT_EQ(*slot, plain.entries[static_cast<size_t>(pos)].slot) << k;
            }
            if (list.count() > 0) {
                int32_t at = pick(list.count());
                ASSERT_EQ(list.findSlotOfKeyAt(at), list.findSlot(list.key(at))) << list.key(at);
            }
        }
        ASSERT_EQ(list.count(), static_cast<int32_t>(plain.entries.size()));
    }
    for (int32_t i = 0; i < list.count(); ++i) {
        ASSERT_EQ(list.key(i), plain.entries[static_cast<size_t>(i)].key);
        ASSERT_EQ(list.slot(i), plain.entries[static_cast<size_t>(i)].slot);
    }
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.findSlot("a1").has_value());
}

}  // namespace

// Random appends, removals and lookups on keys that share prefixes, differ
// only in case and carry "=" parts, checked against a plain scan: in a list
// whose index grows and reuses the places of removed keys, in one kept small
// enough to go without an index, and in one that gets its index and shrinks.
TEST(KeyedList, AnswersAsAPlainScanThroughGrowthAndRemovals) {
    struct Run {
        int numbers;   // numbers after a stem: the spread of keys
        int32_t most;  // entries above which a removal is forced
    };
    for (Run run : {Run{300, INT32_MAX}, Run{2, 7}, Run{2, 12}}) {
        SCOPED_TRACE(run.most);
        answersAsAPlainScan(run.numbers, run.most);
        if (HasFatalFailure()) return;
    }
}

// Removing most keys gives their storage back; what is left keeps its order,
// its lookups, and crosses as a block that rebuilds the same list.
TEST(KeyedList, RemovalsKeepKeysLookupsAndBlockAfterTheStorageShrinks) {
    KeyedList list;
    for (int i = 0; i < 3000; ++i) list.append("field" + std::to_string(i) + (i % 3 == 0 ? "=x" : ""), i + 1);
    list.append("FIELD2999", 3001);  // a second entry for a prefix: the first still wins
    for (int i = 0; i < 2990; ++i) list.removeAt(0);
    ASSERT_EQ(list.count(), 11);
    quellon::Bytes block = list.block();
    std::optional<KeyedList> copy = KeyedList::fromBlock(quellon::Bytes(block));
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->count(), 11);
    for (int32_t pos = 0; pos < 11; ++pos) {
        std::string expected = pos < 10 ? "field" + std::to_string(2990 + pos) + ((2990 + pos) % 3 == 0 ? "=x" : "") : "FIELD2999";
        EXPECT_EQ(list.key(pos), expected);
        EXPECT_EQ(copy->key(pos), expected);
        EXPECT_EQ(copy->slot(pos), pos + 1);
        std::string upper = std::string(KeyedList::prefixOf(expected));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int32_t first = pos == 10 ? 9 : pos;
        EXPECT_EQ(list.findPosition(upper), first) << upper;
        EXPECT_EQ(copy->findPosition(upper), first) << upper;
    }
    EXPECT_EQ(list.findPosition("field0"), -1);
    EXPECT_EQ(copy->block(), block);
    list.removeAt(9);  // the first of two: the other one answers now
    EXPECT_EQ(list.findPosition("field2999"), 9);
    EXPECT_EQ(list.key(9), "FIELD2999");
}

// A position's key looked up again answers the first entry of its prefix,
// whether the list never had two entries of a prefix or had them from the
// start (a block that crossed), and again after a clear.
TEST(KeyedList, SlotOfThePositionsKeyIsTheFirstOfItsPrefix) {
    KeyedList list;
    for (const char* k : {"item", "name", "unit"}) list.findOrAppend(k, [&] { return list.count() + 10; });
    list.append("price=x", 20);
    for (int32_t pos = 0; pos < 3; ++pos) EXPECT_EQ(list.findSlotOfKeyAt(pos), std::optional<int32_t>(pos + 10));
    EXPECT_EQ(list.findSlotOfKeyAt(3), std::nullopt);  // a key with "=" is not its own prefix
    quellon::Bytes block;
    for (std::string k : {"k", "K", "j", "k=1"}) {
        for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(b == 0 ? k.size() : 0));
        block.insert(block.end(), k.begin(), k.end());
    }
    std::optional<KeyedList> crossed = KeyedList::fromBlock(std::move(block));
    ASSERT_TRUE(crossed.has_value());
    const std::optional<int32_t> want[] = {1, 1, 3, std::nullopt};
    for (int32_t pos = 0; pos < 4; ++pos) EXPECT_EQ(crossed->findSlotOfKeyAt(pos), want[pos]) << pos;
    crossed->clear();
    crossed->append("K", 5);
    crossed->append("k=2", 6);
    EXPECT_EQ(crossed->findSlotOfKeyAt(0), std::optional<int32_t>(5));
    EXPECT_EQ(crossed->findSlotOfKeyAt(1), std::nullopt);
}

// A list cleared and filled again, page after page, with an index small enough
// to be kept and with one too large for that, finds only the keys of its
// latest filling, and removals shift them as in a new list.
TEST(KeyedList, FilledAgainAfterClearFindsOnlyTheNewKeys) {
    for (int size : {3, 20, 700}) {
        KeyedList list;
        for (int page = 0; page < 3; ++page) {
            list.clear();
            for (int i = 0; i < size; ++i) {
                auto [slot, added] = list.findOrAppend("k" + std::to_string(page * size + i), [&] { return i + 1; });
                ASSERT_TRUE(added) << size << " " << page << " " << i;
                ASSERT_EQ(slot, i + 1);
            }
            ASSERT_EQ(list.count(), size);
            if (page > 0) {
                EXPECT_EQ(list.findPosition("K" + std::to_string((page - 1) * size)), -1) << size;
            }
            for (int i = 0; i < size; ++i) ASSERT_EQ(list.findPosition("K" + std::to_string(page * size + i)), i);
        }
        list.removeAt(0);
        EXPECT_EQ(list.findPosition("k" + std::to_string(2 * size)), -1);
        if (size > 1) {
            EXPECT_EQ(list.findPosition("k" + std::to_string(2 * size + 1)), 0);
        }
    }
}
