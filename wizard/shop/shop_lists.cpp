// The ERP lists behind the choices: customers, locations, shipment methods,
// shipping agents, number series and the sales setup's series, the combos
// filled and preselected from them, the location filter, and the test that
// the web-user table exists.
#include "wizard/shop/nfsetup.h"

namespace quellon::wizard::shop {
namespace {

// The row {"BLUE", "Main store"} is shown as "BLUE - Main store". This text is for display only;
// codes are found again by row position.
std::string item(const std::pair<std::string, std::string>& row) { return row.first + " - " + row.second; }

constexpr int32_t kSalesSetup = 311;

}  // namespace

// Tells a table that is not there from a question that got no answer, because the callers give
// different messages for the two.
NFSetup::Table NFSetup::webusersTableExists() {
    const std::optional<int32_t> table = wholeNumber(box("vWebusers"));
    if (!table) return Table::Missing;
    // checkImport asks after the operator's import, when an answer remembered from before it could
    // still say that the table is missing.
    flushCache(connector_);
    Variant info;
    bool unanswered = false;
    const int32_t ret = connectorCall(connector_, "GetTableInfo", {*table, Variant::byRef(info)}, &unanswered);
    // No service to ask, or a call that could not be made, is no answer about the table.
    if (unanswered) return Table::CallFailed;
    return ret == 0 ? Table::Found : Table::Missing;
}

// Reads the list of a table's codes and names; a list that has rows is kept.
bool NFSetup::readList(List l, int32_t table) {
    if (lists_[l]) return true;
    Variant result;
    const int32_t ret = connectorCall(connector_, "GetRecordsetCols",
                                      {table, Variant(), fieldNumbers({1, 2}), Variant::byRef(result), Variant()});
    if (ret != 0) {
        // The message is given here, so callers only pass the false on.
        error(erpMessage(ErpAction::Reading, ret, std::to_string(table)));
        return false;
    }
    Rows rows = resultRows(result);
    // A table without rows is no failure: the list stays absent, the result is true, and the next
    // call asks the ERP again.
    if (!rows.empty()) lists_[l] = std::move(rows);
    return true;
}

// The outcome is kept in listsLoaded_, so checkTableNumber comes here again only after a failure
// or a new init. A repeated try reads just the lists that are still absent.
bool NFSetup::loadShopLists() {
    listsLoaded_ = behindNotice("shpInfo0", "lInfo0", [this] {
        // The chain ends at the first list that fails, so the operator sees one message and not
        // four.
        bool read = readList(Locations, 14) && readList(ShipmentMethods, 10) && readList(ShippingAgents, 291) &&
                    readList(NumberSeries, 308);
        if (read && !defaultSeries_) {
            Variant record;
            // The filter picks the setup record whose field 1 is empty. The three fields come back
            // in the order of the order, invoice and shipment series.
            const int32_t ret = connectorCall(connector_, "GetRecordCols",
                                              {kSalesSetup, oneFilter(1, "''"), fieldNumbers({11, 13, 16}), "-",
                                               Variant::byRef(record), Variant()});
            if (ret != 0) {
                error(erpMessage(ErpAction::Reading, ret, std::to_string(kSalesSetup)));
                read = false;
            } else if (record.deref().isArray()) {
                const SafeArray& a = record.deref().array();
                std::array<std::string, 3> series;
                // Counts from the array's own lower bound, so bounds 0 to 2 and 1 to 3 both work.
                // If fewer than three values came back, the rest stay empty.
                for (int32_t i = 0; i < 3 && a.lbound(1) + i <= a.ubound(1); ++i)
                    series[i] = a.at(a.lbound(1) + i).toText();
                defaultSeries_ = series;
            }
        }
        // Nothing is refilled after a failed read, so the combos keep what they had.
        if (read) fillShopLists();
        return read;
    });
    return listsLoaded_;
}

// Called from checkImport, on the way to the customer panel. Once the list has rows, the method
// returns before clearItems, so a customer already chosen stays selected when the operator comes
// back.
bool NFSetup::loadCustomerList() {
    if (lists_[Customers]) return true;
    return behindNotice("shpInfo2", "lInfo2", [this] {
        const bool read = readList(Customers, 18);
        if (read) {
            ui::Control& customers = c("vCustomer");
            customers.clearItems();
            // The list is still absent when the ERP returned no customers; the combo is then left
            // empty.
            for (const auto& row : lists_[Customers].value_or(Rows())) customers.addItem(item(row));
        }
        return read;
    });
}

// All controls are filled before anything is preselected, because a preselection needs the entries
// in place.
void NFSetup::fillShopLists() {
    struct Shown {
        List list;
        std::vector<const char*> controls;
    };
    const Shown shown[] = {{Locations, {"vLocationCode", "vLocationsList"}},
                           {ShipmentMethods, {"vShpMethod", "vShpPickup"}},
                           {ShippingAgents, {"vShpAgent"}},
                           {NumberSeries, {"vOrdSeries", "vInvSeries", "vShpSeries"}}};
    for (const Shown& s : shown)
        for (const char* name : s.controls) {
            ui::Control& control = c(name);
            control.clearItems();
            if (lists_[s.list])
                for (const auto& row : *lists_[s.list]) control.addItem(item(row));
        }
    preselectListItem(c("vLocationCode"), initValue("LocationCode"), Locations);
    preselectLocationFilter();
    preselectListItem(c("vShpMethod"), initValue("ShpMethod"), ShipmentMethods);
    preselectListItem(c("vShpAgent"), initValue("ShpAgent"), ShippingAgents);
    preselectListItem(c("vShpPickup"), initValue("ShpPickup"), ShipmentMethods);
    const char* const series[] = {"vOrdSeries", "vInvSeries", "vShpSeries"};
    // The same position in series, keys and defaultSeries_ means the same series, so the three
    // have to keep one order.
    const char* const keys[] = {"OrdSeries", "InvSeries", "ShpSeries"};
    for (int i = 0; i < 3; ++i) preselectListItem(c(series[i]), initValue(keys[i]), NumberSeries);
    // The application's own series win; the sales setup's fill the gaps.
    if (defaultSeries_)
        for (int i = 0; i < 3; ++i) preselectListItem(c(series[i]), (*defaultSeries_)[i], NumberSeries);
}

// Leaves a combo with a selection alone, which turns the order of calls into a priority. If the
// init list names a series that is in the list, the later call with the sales setup's series does
// nothing; if its code is not found, that later call gets its turn.
void NFSetup::preselectListItem(ui::Control& combo, const std::string& code, List l) {
    skipFailure([&] {
        if (combo.listIndex() != -1 || !lists_[l]) return;
        const Rows& rows = *lists_[l];
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].first != code) continue;
            combo.setListIndex(static_cast<int>(i));
            combo.setToolTip(item(rows[i]));
            return;
        }
    });
}

// Splits the filter at each bar and selects the rows with those codes. "BLUE|RED" gives BLUE from
// 0 to the bar at 4, then RED from 5 to the end; a code without a row is passed over.
void NFSetup::preselectLocationFilter() {
    skipFailure([&] {
        if (!lists_[Locations]) return;
        const Rows& rows = *lists_[Locations];
        ui::Control& list = c("vLocationsList");
        const std::string filter = initValue("LocationFilter");
        // Splitting empty text would still give one empty part, which would select a row with an
        // empty code.
        if (filter.empty()) return;
        size_t start = 0;
        for (;;) {
            const size_t bar = filter.find('|', start);
            const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].first == part) {
                    list.setSelected(static_cast<int>(i), true);
                    break;
                }
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    });
}

// Codes come out in the order of the list, not of the preset: "RED|BLUE" returns as "BLUE|RED" if
// BLUE is the earlier row. Empty text means that nothing is selected; checkPanel uses this to
// preselect the order location and to refuse an empty choice.
std::string NFSetup::buildLocationFilter() {
    std::string filter;
    skipFailure([&] {
        const ui::Control& list = c("vLocationsList");
        const Rows rows = lists_[Locations].value_or(Rows());
        for (size_t i = 0; i < list.items().size(); ++i) {
            if (!list.isSelected(static_cast<int>(i))) continue;
            if (!filter.empty()) filter += "|";
            // The entries were added row by row, so the entry's position finds its code; at throws
            // instead of reading past the rows if the two ever differ.
            filter += rows.at(i).first;
        }
    });
    return filter;
}

}  // namespace quellon::wizard::shop
