#include "demo/control/order_outcome.h"

#include <chrono>
#include <optional>

#include "components/basic/comp_helpers.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/error.h"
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

Learnt orderOfKey(quellon::Object& host, const std::string& key, const std::string& user, std::string& number,
                  const std::function<void(const std::string&)>& log) {
    try {
        quellon::Variant params = newTable();
        tableAdd(params, "OrderKey", key);
        if (!user.empty()) tableAdd(params, "User", user);
        number = cellText(host.call("makeCalcResultSet", {"OrderOfKey", params, quellon::Variant(), quellon::Variant()}));
        return number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        return Learnt::Unknown;
    }
}

Learnt orderBasket(quellon::Object& host, const std::string& key, bool sent, const std::function<void()>& sending,
                   const quellon::Variant& params, const quellon::Variant& basket, std::string& number,
                   const std::function<void(const std::string&)>& log) {
    auto asked = [&] { return orderOfKey(host, key, std::string(), number, log); };
    // An earlier Order of this very basket may have been placed: it is asked after first.
    if (sent) {
        const Learnt earlier = learn(asked);
        if (earlier != Learnt::NotDone) return earlier;
    }
    tableAdd(params, "OrderKey", key);
    sending();
    try {
        number = cellText(host.call("makeCalcResultSet", {"AddOrder", params, basket, quellon::Variant()}));
        return number.empty() ? Learnt::NotDone : Learnt::Done;
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        if (!inDoubt(e)) return Learnt::NotDone;
    }
    const Learnt learnt = learn(asked);
    // What became of it, for the operator: the page says the same to its user.
    log("The order of key " + key + " was in doubt; " +
        (learnt == Learnt::Done      ? "it was placed as " + number
         : learnt == Learnt::NotDone ? "it was not placed"
                                     : "what became of it could not be learnt"));
    return learnt;
}
