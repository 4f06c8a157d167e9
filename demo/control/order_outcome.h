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

// The key of one basket order, which keeps pressing Order again from storing a second order: made
// when the order is first asked for, and kept while what became of that order is not known, for
// the same basket and choices (another basket is another order, with a key of its own).
class OrderKey {
public:
    // The key of an order of what (the basket and its choices): the kept one for the same, else a new one.
    const std::string& of(const std::string& what);
    // An order with the key may have been placed, and nobody knows yet.
    bool inDoubt() const { return doubt_; }
    void doubt() { doubt_ = true; }
    // What became of the order is known: the next order gets a key of its own.
    void settle();

private:
    std::string key_, what_;
    bool doubt_ = false;
};

// A key nobody can guess: 20 capitals and digits, plain inside an ERP filter and short enough for a
// text field of 30.
std::string newOrderKey();

// The shop's Order of a basket under its key, through the session's module host (its basket
// module's AddOrder and OrderOfKey): Done with the order's number, NotDone, or Unknown when the write
// was in doubt and what became of it could not be learnt in time (the key then stays in doubt, so
// that the next Order of the same basket first asks whether this one was placed).
//   what: the basket and its choices as text; params: the command's parameters, which get the key.
Learnt orderBasket(quellon::Object& host, OrderKey& key, const std::string& what, const quellon::Variant& params,
                   const quellon::Variant& basket, std::string& number,
                   const std::function<void(const std::string&)>& log);
