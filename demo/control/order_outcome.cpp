#include "demo/control/order_outcome.h"

#include <chrono>
#include <optional>

#include "components/basic/comp_helpers.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/error.h"
#include "platform/os/random.h"
#include "platform/rpc/call_chain.h"

namespace {

// Less time than this left to the request's answer asks no more: the answer would come too late.
constexpr std::chrono::milliseconds LeastTimeToAsk{300};

// The one cell of a command's answer as text; "" for none.
std::string cellText(const quellon::Variant& answer) {
    if (!answer.isArray()) return answer.isEmpty() ? std::string() : answer.toText();
    const quellon::SafeArray& a = answer.array();
    if (a.dims() != 2 || a.size() == 0) return {};
    return TrimSpaces(a.at(a.lbound(1), a.lbound(2)).toText());
}

// Whether the customer has an order that carries the key.
Learnt orderOfKey(quellon::Object& host, const std::string& key, std::string& number,
                  const std::function<void(const std::string&)>& log) {
    try {
        quellon::Variant params = newTable();
        tableAdd(params, "OrderKey", key);
        number = cellText(host.call("makeCalcResultSet", {"OrderOfKey", params, quellon::Variant(), quellon::Variant()}));
        return number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        return Learnt::Unknown;
    }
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

const std::string& OrderKey::of(const std::string& what) {
    if (key_.empty() || what != what_) {
        key_ = newOrderKey();
        what_ = what;
        doubt_ = false;
    }
    return key_;
}

void OrderKey::settle() {
    key_.clear();
    what_.clear();
    doubt_ = false;
}

std::string newOrderKey() { return quellon::os::randomHex(10); }

Learnt orderBasket(quellon::Object& host, OrderKey& key, const std::string& what, const quellon::Variant& params,
                   const quellon::Variant& basket, std::string& number,
                   const std::function<void(const std::string&)>& log) {
    const std::string k = key.of(what);
    auto asked = [&] { return orderOfKey(host, k, number, log); };
    // An earlier Order of this very basket may have been placed: it is asked after first.
    if (key.inDoubt()) {
        const Learnt earlier = learn(asked);
        if (earlier == Learnt::Done) key.settle();
        if (earlier != Learnt::NotDone) return earlier;
    }
    tableAdd(params, "OrderKey", k);
    Learnt learnt = Learnt::NotDone;
    try {
        number = cellText(host.call("makeCalcResultSet", {"AddOrder", params, basket, quellon::Variant()}));
        learnt = number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        if (inDoubt(e)) {
            key.doubt();
            learnt = learn(asked);
            // What became of it, for the operator: the page says the same to its user.
            log("The order of key " + k + " was in doubt; " +
                (learnt == Learnt::Done ? "it was placed as " + number : learnt == Learnt::NotDone ? "it was not placed" : "what became of it could not be learnt"));
        }
    }
    if (learnt != Learnt::Unknown) key.settle();
    return learnt;
}
