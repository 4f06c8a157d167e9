#pragma once
// ShopCatalogue: what the shop reads of its catalogue through the module host:
// whether an item is in it, and an item's row of the item page's command (its
// stock, its text, the currency it is priced in).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/page_face.h"
#include "platform/automation/error.h"

class ShopCatalogue {
public:
    // The most pieces of an item a basket line holds: more in stock counts as that many.
    static constexpr int32_t MostPieces = 9999;

    explicit ShopCatalogue(PageFace& page) : page_(page) {}
    // detail: the item page's component whose command answers for one item; params: that command's fixed parameters.
    void init(std::string detail, std::vector<std::pair<std::string, std::string>> params);

    // Whether an item is in the catalogue; nullopt when the catalogue cannot be read.
    std::optional<bool> inCatalogue(const std::string& item);
    // The same, and when it is not the page says so: that there is no such item, or, when the
    // catalogue cannot be read, that the ERP cannot be reached (never that an item is missing then).
    bool offers(const std::string& item);
    // One item's row of the catalogue's data command (the item page's), with the given columns; Empty when
    // there is none, or when the read fails (failure, when given, is set to its code then).
    quellon::Variant catalogueRow(const std::string& item, const quellon::Variant& columns, quellon::HRESULT* failure = nullptr);
    // The pieces in stock at the shop's locations; nullopt when they cannot be read.
    std::optional<int32_t> stockOf(const std::string& item);
    // The code of the currency the price calculator prices in for the user; empty when no item can be
    // priced, nullopt when the ERP could not be read.
    std::optional<std::string> priceCurrency();

private:
    PageFace& page_;
    std::string detail_;
    std::vector<std::pair<std::string, std::string>> params_;
};
