/*
 * Reads a shopper's favourites and changes them through calls on the module host passed in. A
 * change reads the list first, writes only if needed, and reads it again only when an error leaves
 * the write's outcome in doubt.
 */
#include "demo/control/shop_favourites.h"

#include <algorithm>

#include "components/basic/comp_helpers.h"
#include "platform/automation/factory.h"

using quellon::Variant;

std::vector<std::string> favouriteItems(quellon::Object& host) {
    Variant params = newTable();
    tableAdd(params, "GetFavorites", true);
    const Variant keys = host.call("makeKeySet", {"CatalogKeySet", params});
    std::vector<std::string> items;
    // Any result but a one-dimensional array gives an empty list, so a removal then counts as
    // already done.
    if (keys.isArray() && keys.array().dims() == 1)
        for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i) items.push_back(variantToText(keys.array().at(i)));
    return items;
}

FavouriteChange changeFavourite(quellon::Object& host, const std::string& item, bool add,
                                const std::function<void(const std::string&)>& log) {
    auto holds = [&] {
        const std::vector<std::string> items = favouriteItems(host);
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    try {
        // Removing an absent item gives false == false: done, with no write. The comparison is
        // exact, including case.
        if (holds() == add) return {Learnt::Done, true};
        Variant params = newTable();
        tableAdd(params, "ItemCode", item);
        tableAdd(params, "AddItem", add);
        host.call("makeCalcResultSet", {"Favorites", params, Variant(quellon::createObject("QApLib.FTable")), Variant()});
        return {Learnt::Done, false};
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        // This also catches a failure of the first read; in doubt, that goes on to the reading
        // below too.
        if (!inDoubt(e)) return {Learnt::NotDone, false};
    }
    // The list as the ERP holds it now says what became of the change.
    return {learn([&] {
                try {
                    return holds() == add ? Learnt::Done : Learnt::NotDone;
                } catch (const std::exception& e) {
                    log(std::string("Error: ") + e.what());
                    // Caught here so that a failed read becomes an answer instead of leaving
                    // changeFavourite as an exception.
                    return Learnt::Unknown;
                }
            }),
            false};
}
