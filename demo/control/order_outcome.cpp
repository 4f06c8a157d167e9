#include "demo/control/order_outcome.h"

#include <chrono>
#include <optional>
#include <vector>

#include "components/basic/comp_helpers.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/error.h"
#include "platform/rpc/call_chain.h"

namespace {

// Less time than this left to the request's answer asks no more: the answer would come too late.
constexpr std::chrono::milliseconds LeastTimeToAsk{300};

// The cells of a command's answer of one row as texts and values; none for an empty answer.
std::vector<quellon::Variant> rowOf(const quellon::Variant& answer) {
    if (!answer.isArray()) return answer.isEmpty() ? std::vector<quellon::Variant>{} : std::vector<quellon::Variant>{answer};
    const quellon::SafeArray& a = answer.array();
    std::vector<quellon::Variant> cells;
    if (a.dims() != 2 || a.size() == 0) return cells;
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) cells.push_back(a.at(a.lbound(1), c));
    return cells;
}

KeyedOrder orderOf(const quellon::Variant& answer) {
    const std::vector<quellon::Variant> cells = rowOf(answer);
    KeyedOrder o;
    if (cells.empty()) return o;
    o.number = TrimSpaces(cells[0].toText());
    if (cells.size() > 2) {
        o.shipmentDate = cells[1];
        o.shipTo = TrimSpaces(cells[2].toText());
    }
    return o;
}

}  // namespace

bool inDoubt(const std::exception& e) {
    const auto* a = dynamic_cast<const quellon::AutomationError*>(&e);
    return a && a->code() == quellon::XACT_E_INDOUBT;
}

Learnt learn(const std::function<Learnt()>& ask, int tries) {
    Learnt learnt = Learnt::Unknown;
    for (int i = 0; i < tries && learnt == Learnt::Unknown; ++i) {
        if (const std::optional<std::chrono::milliseconds> left = quellon::rpc::replyTimeout(); left && *left < LeastTimeToAsk)
            break;
        learnt = ask();
    }
    return learnt;
}

Learnt orderOfKey(quellon::Object& host, const std::string& key, const std::string& user, KeyedOrder& order,
                  const std::function<void(const std::string&)>& log) {
    try {
        quellon::Variant params = newTable();
        tableAdd(params, "OrderKey", key);
        if (!user.empty()) tableAdd(params, "User", user);
        order = orderOf(host.call("makeCalcResultSet", {"OrderOfKey", params, quellon::Variant(), quellon::Variant()}));
        return order.number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        return Learnt::Unknown;
    }
}

Learnt orderBasket(quellon::Object& host, const std::string& key, bool sent, const OrderWrite& write,
                   const quellon::Variant& params, const quellon::Variant& basket, KeyedOrder& order,
                   const std::function<void(const std::string&)>& log, bool* unanswered) {
    if (unanswered) *unanswered = false;
    auto asked = [&] { return orderOfKey(host, key, std::string(), order, log); };
    // An earlier Order of this very basket may have been placed: it is asked after first. None found
    // is no reason to wait for a write still on its way: the ERP answers the key's one order to this
    // write too.
    if (sent) {
        const Learnt earlier = learn(asked);
        if (earlier != Learnt::NotDone) return earlier;
    }
    tableAdd(params, "OrderKey", key);
    if (!write.sending()) return Learnt::NotDone;
    try {
        order = orderOf(host.call("makeCalcResultSet", {"AddOrder", params, basket, quellon::Variant()}));
        write.answered(true);
        return order.number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        const bool certain = !inDoubt(e);
        write.answered(certain);
        if (certain) {
            if (unanswered) *unanswered = quellon::noAnswerCame(quellon::failureCode(e));
            return Learnt::NotDone;
        }
    }
    // The write may still land while its caller's time lasts: no order of the key yet is not "not placed".
    const Learnt learnt = learn(asked) == Learnt::Done ? Learnt::Done : Learnt::Unknown;
    // What became of it, for the operator: the page says the same to its user.
    log("The order of key " + key + " was in doubt; " +
        (learnt == Learnt::Done ? "it was placed as " + order.number : std::string("what became of it could not be learnt")));
    return learnt;
}
