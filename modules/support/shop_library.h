#pragma once
// The e-shop's CMLibrary: the module support library with the shop's own
// initialisation (which makes the price calculator), user information, filter
// descriptions, key lists, date formulas counted from today and the web user's
// favourites list. Everything else is the module support library's.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "modules/support/cmlibrary.h"

namespace quellon::modules::shop {

class CMPrice;

// The deliverables that compile the shop library in; each is the first part
// of its log sources.
enum class Deliverable { ISCNav20, ISCNav20a };

class CMLibrary : public modules::CMLibrary {
public:
    explicit CMLibrary(Deliverable deliverable);
    ~CMLibrary() override;

    // Reads the global objects, then binds a new price calculator to this library.
    bool Init() override;
    // Lets the price calculator and the global objects go; the parent stays.
    void Quit() override;
    // The calculator that Init made, owned by the library until Quit or the
    // next Init; null before Init and after Quit.
    CMPrice* PriceObject() const { return price_.get(); }

    // Also logs "Customer number is empty" at level 3 while "webusers.3" is blank.
    Variant UserInfo(std::string_view key) override;
    // The module tester's filter parameter, "FieldNo:FieldFilter[;...]", read as
    // filter syntax: "," becomes "|", an empty filter matches a blank field.
    Variant CreateFilterFromString(std::string_view description) override;
    // A blank list gives an array without elements.
    Variant DecodeKeySet(std::string_view keySet) override;
    std::string KeySetFilter(std::string_view keySet) override;

    // The date the formula gives counted from today; today when it fails.
    Date CalcDate(std::string_view formula);

    // ---- the web user's favourites list (items joined by "|") ----
    // An add or remove that fails leaves WriteInDoubt as lastReturnCode() when its write's answer did
    // not come: the list may have been written.
    int32_t FavoriteCount(std::string_view list);
    bool FavoriteAdd(std::string_view list, std::string_view item, int32_t webUserTable, std::string_view loginName,
                     const Variant& key);
    bool FavoriteRemove(std::string_view list, std::string_view item, int32_t webUserTable,
                        std::string_view loginName, const Variant& key);
    bool CheckFavorites(std::string_view list, int32_t webUserTable, std::string_view loginName, const Variant& key);

private:
    // Writes the list into the web user's field 7; false after a logged failure.
    bool writeFavorites(const char* procedure, const std::string& list, int32_t webUserTable,
                        std::string_view loginName, const Variant& key);

    std::unique_ptr<CMPrice> price_;
};

}  // namespace quellon::modules::shop
