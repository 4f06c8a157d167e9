// The e-shop lines of the application's initialization file.
#include "wizard/contract/app_sections.h"
#include "wizard/shop/nfsetup.h"

namespace quellon::wizard::shop {
namespace {

// Written line by line at the end of the file. An entry belongs to the section header above it, so
// its place matters, and the empty entry becomes the blank line between the two sections.
const char* const kModulesAndKeys[] = {
    "[ISCModules]",
    "ISCModule.1=ISCNav20.Login",
    "ISCModule.2=ISCNav20.Orders",
    "ISCModule.3=ISCNav20.Invoices",
    "ISCModule.4=ISCNav20.Catalog",
    "ISCModule.5=ISCNav20.Basket",
    "ISCModule.6=ISCNav20a.Default",
    "",
    "[NF Keys]",
    "Keys=use",
    "Key14:1=1",
    "Key18:1=1",
    "Key27:1=1",
    "Key27:1-54=1",
    "Key27:1-67=1",
    "Key27:1-3-54=1",
    "Key27:11-1-3-54=11",
    "Key27:11-1-54=11",
    "Key30:1-5400-2=1,5400,2",
    "Key30:1-5400-2-3=1,5400,2",
    "Key36:1-3=1,3",
    "Key36:1-2-3=1,2,3",
    "Key37:1-3=1,3,4",
    "Key37:1-3-4=1,3,4",
    "Key94:=1",
    "Key112:2-3=3",
    "Key112:3=3",
    "Key113:3=3,4",
    "Key113:3-4=3,4",
    "Key222:1=1,2",
    "Key279:1-2-3-5-6=1,2,3,7,5,6",
    "Key279:1-2-3-7-5-6=1,2,3,7,5,6",
    "KeyW:1=1",
    "KeyW:1-2=1",
};

// Subscript out of range: a list without a selected row.
constexpr int32_t kNoSelection = 9;

// Thrown by the code helper in getResultFile and caught in the same method. A type of its own
// keeps other exceptions from being taken for a missing selection.
struct NoSelection {};

}  // namespace

// Collects the text locally and hands it over at the end or at the first combo without a
// selection. If vShpMethod has none, the caller gets the lines up to Discount and a nonzero
// result.
int32_t NFSetup::getResultFile(InOut<Variant> resultFile) {
    std::string text;
    // Empties the caller's variable first, so no old text is left in it if an exception leaves the
    // method.
    resultFile = Variant(text);
    auto line = [&](const std::string& s) {
        text += s;
        text += "\r\n";
    };
    auto code = [&](const char* combo, List l) {
        if (auto found = selectedCode(combo, l)) return *found;
        throw NoSelection{};
    };
    try {
        // These keys are the ones init and fillShopLists look up for their presets; a key renamed
        // only here would no longer match.
        line("Webusers=" + box("vWebusers"));
        line("LocationCode=" + code("vLocationCode", Locations));
        line("LocationFilter=" + buildLocationFilter());
        line("Discount=" + box("vDiscount"));
        line("ShpMethod=" + code("vShpMethod", ShipmentMethods));
        line("ShpAgent=" + code("vShpAgent", ShippingAgents));
        line("ShpPickup=" + code("vShpPickup", ShipmentMethods));
        line("OrdSeries=" + code("vOrdSeries", NumberSeries));
        line("InvSeries=" + code("vInvSeries", NumberSeries));
        line("ShpSeries=" + code("vShpSeries", NumberSeries));
    } catch (const NoSelection&) {
        resultFile = Variant(std::move(text));
        return kNoSelection;
    }
    // The empty first entry parts the setup lines from the first section header.
    for (const char* l : {"", "[General]", "Boot=true:", "AppKey=QLPavesco", "", "[Optimalization]",
                          "BelatedInstancing=true", "BroadcastOnlyToListeners=true", "LoadWholeSession=1", ""})
        line(l);
    for (const std::string& l : objectsTemplateLocales("QLPavesco", "Quellon Pavesco")) line(l);
    for (const std::string& l : connectorSections()) line(l);
    for (const char* l : kModulesAndKeys) line(l);
    resultFile = Variant(std::move(text));
    return 0;
}

}  // namespace quellon::wizard::shop
