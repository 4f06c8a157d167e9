#pragma once
// A registered shopper's favourites as the shop's catalogue module keeps them: the list read, and an
// item added or removed. A change whose write's answer did not come (in doubt) may have been made:
// it is asked after by reading the list again while the request has time, and what the ERP holds is
// told, never a failure.
#include <functional>
#include <string>
#include <vector>

#include "demo/control/order_outcome.h"
#include "platform/automation/object.h"

// The user's favourite items, through the session's module host; throws when they cannot be read.
std::vector<std::string> favouriteItems(quellon::Object& host);

// What became of a change: Done when the list holds the item as asked (already: it did before, and
// nothing was written), NotDone when it does not, Unknown when that could not be learnt in time.
struct FavouriteChange {
    Learnt learnt = Learnt::NotDone;
    bool already = false;
};
// Adds the item to the favourites (add) or removes it, unless the list holds it as asked already.
FavouriteChange changeFavourite(quellon::Object& host, const std::string& item, bool add,
                                const std::function<void(const std::string&)>& log);
