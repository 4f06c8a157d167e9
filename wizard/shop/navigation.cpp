// Moving between the panels and the checks of the panel that is left.
#include "wizard/objectfile/object_file.h"
#include "wizard/shop/nfsetup.h"
#include "wizard/shop/shop_object.h"

namespace quellon::wizard::shop {

// Back from the customer (or, without the file, from the order location)
// passes over the file and import panels.
void NFSetup::backFrom(int left) {
    if (left == 3 || (left == 4 && !ticked())) panels_ = {0, -1, 1};
}

bool NFSetup::checkPanel(int panel) {
    switch (panel) {
    case 0: return checkTableNumber();
    case 1: return checkFilePanel("lFrame2");
    case 2: return checkImport();
    case 3: return checkSelected({"vCustomer"}, nullptr);
    case 4:
        if (!checkSelected({"vLocationCode"}, nullptr)) return false;
        if (buildLocationFilter().empty()) c("vLocationsList").setSelected(c("vLocationCode").listIndex(), true);
        return true;
    case 5:
        if (!buildLocationFilter().empty()) return true;
        error("You have to choose one location at least");
        return false;
    case 6:
        if (!box("vDiscount").empty()) return true;
        error("You must specify " + c("lDiscount").caption());
        return false;
    case 7: return checkSelected({"vShpMethod", "vShpAgent", "vShpPickup"}, nullptr);
    case 8: return checkSelected({"vOrdSeries", "vInvSeries", "vShpSeries"}, "You must specify all series");
    default: return true;
    }
}

// The first combo without a selected item refuses with its message, by
// default "You must select " and the caption of the combo's label.
bool NFSetup::checkSelected(std::initializer_list<const char*> combos, const char* message) {
    for (const char* combo : combos) {
        if (c(combo).listIndex() != -1) continue;
        error(message ? std::string(message) : "You must select " + c(std::string("l") + (combo + 1)).caption());
        return false;
    }
    return true;
}

bool NFSetup::checkTableNumber() {
    const std::optional<int32_t> table = wholeNumber(box("vWebusers"));
    if (!table || *table == 0) {
        error("You must specify table number");
        return false;
    }
    takeConnector();
    if (!ticked()) {
        switch (webusersTableExists()) {
        case Table::Found: break;
        case Table::Missing: error("The specified table have not been found, have the import object file generated"); return false;
        case Table::CallFailed: error(erpMessage(ErpAction::Reading, kCallFailed, box("vWebusers"))); return false;
        }
        panels_.current = 4;
        panels_.next = 5;
    }
    return listsLoaded_ || loadShopLists();
}

bool NFSetup::writeObjectFile() {
    if (auto failure = objectfile::writeObjectFile(box("vFileName"), shopObjectFile(box("vWebusers")))) {
        error(*failure);
        return false;
    }
    return true;
}

bool NFSetup::checkImport() {
    switch (webusersTableExists()) {
    case Table::Found: return loadCustomerList();
    case Table::Missing: error("The required table have not been found. Please, import the file at first."); return false;
    case Table::CallFailed: error(erpMessage(ErpAction::Reading, kCallFailed, box("vWebusers"))); return false;
    }
    return false;
}

}  // namespace quellon::wizard::shop
