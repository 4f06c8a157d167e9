// The shop's Order under its key against a module host of its own: what the page learns of an
// order whose answer did not come, and that pressing Order again never stores a second order.
#include <gtest/gtest.h>

#include <map>

#include "components/basic/comp_helpers.h"
#include "components/basic/tests/comp_fakes.h"
#include "demo/control/order_outcome.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/error.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// The basket module as far as the Order asks: AddOrder stores an order under its key (or fails as
// told), OrderOfKey answers the number stored under a key.
class FakeBasketModule final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<FakeBasketModule>("", "", "FakeBasketModule")
                                                   .method("makeCalcResultSet", 1, &FakeBasketModule::makeCalcResultSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    enum class Write { Stored, Refused, StoredNoAnswer, LostNoAnswer };
    Write write = Write::Stored;
    int lookupFailures = 0;  // OrderOfKey fails (the pool is gone) this many more times
    int writes = 0, lookups = 0;
    std::map<std::string, std::string> stored;  // the number of each key's order
    std::string lastKey;

private:
    Variant makeCalcResultSet(const std::string& command, const Variant& params, const Variant&, const Variant&) {
        const std::string key = tableValue(params, "OrderKey").toText();
        if (command == "OrderOfKey") {
            ++lookups;
            if (lookupFailures > 0 && lookupFailures--)
                throw AutomationError(quellon::RPC_E_DISCONNECTED, "The object's process (NF20Gate) has disconnected");
            return stored.count(key) ? cell(stored[key]) : Variant();
        }
        ++writes;
        lastKey = key;
        if (!stored.count(key) && (write == Write::Stored || write == Write::StoredNoAnswer))
            stored[key] = "WO" + std::to_string(1000 + stored.size());
        switch (write) {
        case Write::Stored: return cell(stored[key]);
        case Write::Refused: throw AutomationError(quellon::E_FAIL, "Item 'NOPE' not found");
        default: throw AutomationError(quellon::XACT_E_INDOUBT, "Error 4006 - The outcome of the write is not known");
        }
    }
    static Variant cell(const std::string& text) {
        SafeArray a = SafeArray::matrix(0, 0, 0, 0);
        a.at(0, 0) = text;
        return Variant(std::move(a));
    }
};

struct Order {
    Learnt learnt;
    std::string number;
};

Order order(FakeBasketModule& host, OrderKey& key, const std::string& what) {
    Order o{Learnt::Unknown, {}};
    o.learnt = orderBasket(host, key, what, newTable(), Variant(), o.number, [](const std::string&) {});
    return o;
}

}  // namespace

// An order in doubt is asked after by its key: placed with its number, or not placed.
TEST(OrderOutcome, AnOrderInDoubtIsAskedAfterByItsKey) {
    registerComponentClasses();
    const struct {
        FakeBasketModule::Write write;
        Learnt learnt;
        bool placed;
    } cases[] = {{FakeBasketModule::Write::Stored, Learnt::Done, true},
                 {FakeBasketModule::Write::Refused, Learnt::NotDone, false},
                 {FakeBasketModule::Write::StoredNoAnswer, Learnt::Done, true},
                 {FakeBasketModule::Write::LostNoAnswer, Learnt::NotDone, false}};
    for (const auto& c : cases) {
        auto host = quellon::make<FakeBasketModule>();
        host->write = c.write;
        OrderKey key;
        const Order o = order(*host, key, "1003|1");
        EXPECT_EQ(o.learnt, c.learnt) << static_cast<int>(c.write);
        EXPECT_EQ(o.number, c.placed ? host->stored.at(host->lastKey) : "") << static_cast<int>(c.write);
        EXPECT_EQ(host->stored.size(), c.placed ? 1u : 0u);
        EXPECT_FALSE(key.inDoubt()) << "known now: the next order gets a key of its own";
    }
}

// An order whose outcome could not be learnt keeps its key in doubt: the next Order of the same
// basket first asks whether it was placed, and stores no second order; another basket is another
// order.
TEST(OrderOutcome, AnOrderThatCouldNotBeLearntIsNeverStoredTwice) {
    registerComponentClasses();
    auto host = quellon::make<FakeBasketModule>();
    host->write = FakeBasketModule::Write::StoredNoAnswer;
    host->lookupFailures = 3;
    OrderKey key;
    Order o = order(*host, key, "1003|1");
    EXPECT_EQ(o.learnt, Learnt::Unknown);
    EXPECT_EQ(host->lookups, 3) << "asked again while unknown, three times at most";
    EXPECT_TRUE(key.inDoubt());
    const std::string first = host->lastKey;

    o = order(*host, key, "1003|1");
    EXPECT_EQ(o.learnt, Learnt::Done);
    EXPECT_EQ(o.number, host->stored.at(first));
    EXPECT_EQ(host->writes, 1) << "the earlier order was found, none written again";
    EXPECT_EQ(host->stored.size(), 1u);

    // Lost for good: the same basket is ordered again under the same key, once nobody can have it.
    host->write = FakeBasketModule::Write::LostNoAnswer;
    host->lookupFailures = 3;
    EXPECT_EQ(order(*host, key, "1001|2").learnt, Learnt::Unknown);
    const std::string second = host->lastKey;
    EXPECT_NE(second, first);
    host->write = FakeBasketModule::Write::Stored;
    o = order(*host, key, "1001|2");
    EXPECT_EQ(o.learnt, Learnt::Done);
    EXPECT_EQ(host->lastKey, second);
    EXPECT_EQ(host->stored.size(), 2u);

    // Another basket while one is in doubt: a key of its own.
    host->write = FakeBasketModule::Write::LostNoAnswer;
    host->lookupFailures = 3;
    EXPECT_EQ(order(*host, key, "1100|1").learnt, Learnt::Unknown);
    const int lookups = host->lookups;
    host->write = FakeBasketModule::Write::Stored;
    order(*host, key, "1100|1|1101|1");
    EXPECT_EQ(host->lookups, lookups) << "a new key has no order to ask after";
    EXPECT_NE(host->lastKey, second);
}
