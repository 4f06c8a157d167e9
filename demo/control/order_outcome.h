#pragma once
// What became of a write whose answer did not come. A module reports such a write as in doubt
// (XACT_E_INDOUBT): it may or may not have been done. A page never tells it as a failure: it asks the
// ERP what became of it (by the key the write carried, or by reading the record again) within the
// time of its answer, and says what it learnt, or that the write may have been done.
#include <exception>
#include <functional>
#include <string>

#include "platform/automation/object.h"

// What a page learnt of a write.
enum class Learnt { Done, NotDone, Unknown };

// Whether the failure is a write in doubt.
bool inDoubt(const std::exception& e);

// Asks what became of a write until the answer is known: again while it is Unknown (a pool that
// ended is started again by the call that finds it gone, so a later ask may be answered), at most
// `tries` times in all and while the request has time left for another.
Learnt learn(const std::function<Learnt()>& ask, int tries = 3);

// An order as its key finds it in the ERP.
struct KeyedOrder {
    std::string number;
    quellon::Variant shipmentDate;  // Empty when not known
    std::string shipTo;             // the ship-to code; empty for the customer's own address
};

// Whether an order of the customer carries the key: Done with the order, NotDone, or Unknown when the
// ERP could not be asked. user: the web user whose customer's orders are asked (the one whose basket
// store holds the key, for a page of a session that ended); empty for the logged-in user's.
Learnt orderOfKey(quellon::Object& host, const std::string& key, const std::string& user, KeyedOrder& order,
                  const std::function<void(const std::string&)>& log);

// What the basket store hears of an order's write.
struct OrderWrite {
    std::function<bool()> sending;               // just before it is sent: false when it is not to go
    std::function<void(bool certain)> answered;  // its answer came: certain, or it may still land
};

// The shop's Order of a basket under its key, through the session's module host (its basket
// module's AddOrder and OrderOfKey): Done with the order (its number at least), NotDone when the write
// certainly did nothing, or Unknown when it was in doubt and the ERP holds no order of the key yet
// (the write may still land) or could not be asked in time. NotDone too, with nothing written, when the
// store would not have the write go.
//   sent: an order under the key was sent before: it is asked after first, and the basket is ordered
//   only when the ERP holds none (the ERP holds a key for one order only, so a write sent meanwhile
//   answers that order). params: the command's parameters, which get the key.
//   unanswered, when given, tells of a NotDone whether it came of a call the ERP gave no answer to
//   before anything was written (no connector in time for the order's reads): nothing was placed,
//   and the same Order may well go through in a moment.
Learnt orderBasket(quellon::Object& host, const std::string& key, bool sent, const OrderWrite& write,
                   const quellon::Variant& params, const quellon::Variant& basket, KeyedOrder& order,
                   const std::function<void(const std::string&)>& log, bool* unanswered = nullptr);
