// The shop's Order under its basket's key against a module host of its own: what the page learns of
// an order whose answer did not come, and that an Order of a basket whose order was sent before never
// stores a second one.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/order_outcome.h"
#include "demo/control/tests/scripted_module_host.h"

using quellon::AutomationError;
using quellon::Variant;

namespace {

// The basket module as far as the Order asks: AddOrder stores an order under its key (or fails as
// told), OrderOfKey answers the number stored under a key, or fails while the pool is gone.
struct BasketModule {
    enum class Write { Stored, Refused, Busy, StoredNoAnswer, LostNoAnswer };
    Write write = Write::Stored;
    int lookupFailures = 0;  // OrderOfKey fails this many more times
    bool goes = true;        // what the store answers when the order is marked as sent
    std::map<std::string, std::string> stored;  // the number of each key's order
    std::vector<std::string> events;             // "sending", "write <key>", "ask <key>", in turn
    quellon::Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();

    BasketModule() {
        host->run = [this](const std::string& command, const Variant& params) -> Variant {
            const std::string key = tableValue(params, "OrderKey").toText();
            if (command == "OrderOfKey") {
                events.push_back("ask " + key);
                if (lookupFailures > 0 && lookupFailures--) throw ScriptedModuleHost::poolGone();
                return stored.count(key) ? ScriptedModuleHost::cell(stored[key]) : Variant();
            }
            events.push_back("write " + key);
            if (!stored.count(key) && (write == Write::Stored || write == Write::StoredNoAnswer))
                stored[key] = "WO" + std::to_string(1001 + stored.size());
            if (write == Write::Stored) return ScriptedModuleHost::cell(stored[key]);
            if (write == Write::Refused) throw AutomationError(quellon::E_FAIL, "Item 'NOPE' not found");
            if (write == Write::Busy) throw AutomationError(quellon::ERP_E_NOANSWER, "Error 5000 - Connection failed (GetRecordCols, Table 27)");
            throw ScriptedModuleHost::inDoubt();
        };
    }
    struct Order {
        Learnt learnt;
        std::string number;
        bool unanswered;
    };
    Order order(const std::string& key, bool sent) {
        Order o{Learnt::Unknown, {}, true};
        KeyedOrder found;
        o.learnt = orderBasket(*host, key, sent,
                               {[&] {
                                    events.push_back("sending");
                                    return goes;
                                },
                                [&](bool certain) { events.push_back(certain ? "answered" : "answered in doubt"); }},
                               newTable(), Variant(), found, [](const std::string&) {}, &o.unanswered);
        o.number = found.number;
        return o;
    }
};

}  // namespace

// An order in doubt is asked after by its key: placed with its number, or, while none is found,
// unknown: its write may still land. It is marked as sent before it goes, whatever becomes of it,
// and the store hears whether its answer was certain.
TEST(OrderOutcome, AnOrderInDoubtIsAskedAfterByItsKey) {
    registerComponentClasses();
    using W = BasketModule::Write;
    const struct {
        W write;
        Learnt learnt;
        std::vector<std::string> events;
        bool unanswered = false;  // nothing was written, for want of an answer before the write
    } cases[] = {{W::Stored, Learnt::Done, {"sending", "write K1", "answered"}},
                 {W::Refused, Learnt::NotDone, {"sending", "write K1", "answered"}},
                 {W::Busy, Learnt::NotDone, {"sending", "write K1", "answered"}, true},
                 {W::StoredNoAnswer, Learnt::Done, {"sending", "write K1", "answered in doubt", "ask K1"}},
                 {W::LostNoAnswer, Learnt::Unknown, {"sending", "write K1", "answered in doubt", "ask K1"}}};
    for (const auto& c : cases) {
        BasketModule m;
        m.write = c.write;
        const BasketModule::Order o = m.order("K1", false);
        EXPECT_EQ(o.learnt, c.learnt) << static_cast<int>(c.write);
        EXPECT_EQ(o.unanswered, c.unanswered) << static_cast<int>(c.write);
        EXPECT_EQ(o.number, c.learnt == Learnt::Done ? "WO1001" : "") << static_cast<int>(c.write);
        EXPECT_EQ(m.events, c.events) << static_cast<int>(c.write);
    }
    // Not learnt while the request has time: asked three times at most, and told as unknown.
    BasketModule m;
    m.write = W::StoredNoAnswer;
    m.lookupFailures = 3;
    EXPECT_EQ(m.order("K1", false).learnt, Learnt::Unknown);
    EXPECT_EQ(m.events, (std::vector<std::string>{"sending", "write K1", "answered in doubt", "ask K1", "ask K1", "ask K1"}));
    // The store would not have it go (another browser changed the basket since): nothing is written.
    BasketModule moved;
    moved.goes = false;
    EXPECT_EQ(moved.order("K1", false).learnt, Learnt::NotDone);
    EXPECT_EQ(moved.events, (std::vector<std::string>{"sending"}));
    EXPECT_TRUE(moved.stored.empty());
}

// An order sent before under the basket's key (its answer never came, in this session or one that
// ended) is asked after first: the order the ERP holds is the answer, and the basket is ordered again
// only when the ERP holds none, under the same key.
TEST(OrderOutcome, AnOrderSentBeforeIsAskedAfterBeforeItIsSentAgain) {
    registerComponentClasses();
    BasketModule placed;
    placed.stored["K1"] = "WO1007";
    const BasketModule::Order o = placed.order("K1", true);
    EXPECT_EQ(o.learnt, Learnt::Done);
    EXPECT_EQ(o.number, "WO1007");
    EXPECT_EQ(placed.events, (std::vector<std::string>{"ask K1"})) << "nothing is written again";

    BasketModule lost;
    EXPECT_EQ(lost.order("K1", true).learnt, Learnt::Done);
    EXPECT_EQ(lost.events, (std::vector<std::string>{"ask K1", "sending", "write K1", "answered"}));

    BasketModule unknown;
    unknown.stored["K1"] = "WO1007";
    unknown.lookupFailures = 3;
    EXPECT_EQ(unknown.order("K1", true).learnt, Learnt::Unknown);
    EXPECT_EQ(unknown.events, (std::vector<std::string>{"ask K1", "ask K1", "ask K1"})) << "never sent while it may be placed";
}
