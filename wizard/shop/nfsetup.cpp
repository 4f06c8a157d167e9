/*
 * Builds the nine-panel form, presets it from the tables given to init, and turns the operator's
 * choices back into codes. The constructor creates the controls and their handlers once; init then
 * fills the boxes, resets the progress of the work and goes back to the first panel. The combos
 * stay empty until the ERP lists are read and fillShopLists fills them, using the kept init list
 * for the preselection. From then on a combo's position is also the row number in its list, which
 * selectedCode relies on.
 */
#include "wizard/shop/nfsetup.h"

namespace quellon::wizard::shop {
namespace {

// The single-choice combos, whose typed text is matched when the focus leaves them. vLocationsList
// is missing because it is a list box with multiple selection.
const char* const kCombos[] = {"vCustomer", "vLocationCode", "vShpMethod", "vShpAgent",
                               "vShpPickup", "vOrdSeries",   "vInvSeries", "vShpSeries"};

}  // namespace

// The static local is built on the first call and lives until the program ends, so the address
// handed to the server macro and returned by classInfo stays valid.
const ClassInfo& NFSetup::staticClassInfo() {
    static const ClassInfo info = wizardMembers(
        ClassInfo::of<NFSetup>("QPluginNFPavesco.NFSetup", "{3E8A5D12-7C4B-4F09-9A61-2D5B8C0E7F93}", "NFSetup"));
    return info;
}

// The number of panels also stands in build as the frame count and in hasNextPanel as the last
// index, 8; a new panel has to change all of them, and checkPanel as well.
NFSetup::NFSetup() : SetupPlugin("Quellon Pavesco Setup", 9) {
    build();
}

// Control names are used as keys elsewhere. checkSelected finds a combo's label by replacing the
// leading "v" with "l", so vShpAgent needs a label lShpAgent, whose caption ends up in the
// message.
void NFSetup::build() {
    using K = ui::ControlKind;
    form_.setFrameCount(9);
    form_.add(K::Label, "lFrame0", 0,
              "Enter number of the Quellon Pavesco Users table in Navision Financials. If the table does not exist, "
              "enter its required number and have an import object file generated.");
    form_.add(K::Label, "lWebusers", 0, "Quellon Pavesco Users");
    form_.add(K::TextBox, "vWebusers", 0);
    form_.add(K::CheckBox, "vCreateObjectFile", 0, "Generate an import object file");
    // This shape and the label after it form the notice that loadShopLists has shown while it
    // reads; they start hidden.
    form_.add(K::Shape, "shpInfo0", 0).setVisible(false);
    form_.add(K::Label, "lInfo0", 0, "Wait please ...").setVisible(false);

    form_.add(K::Label, "lFrame1", 1,
              "Enter the file name with new Navision Financials object. This file will be imported to Navision "
              "Financials later on.");
    form_.add(K::Label, "lFileName", 1, "File Name");
    form_.add(K::TextBox, "vFileName", 1);
    form_.add(K::TextBox, "showFileName", 1);
    form_.add(K::Button, "bFileName", 1, "Browse File ...");
    form_.add(K::Label, "lFrame1_A", 1, "Click the Next button to create a file with new Navision Financials object.");
    form_.add(K::Shape, "shpInfo", 1).setVisible(false);
    form_.add(K::Label, "lInfo", 1, "Creating file ...").setVisible(false);

    form_.add(K::Label, "lFrame2", 2);
    form_.add(K::Button, "bTutorial", 2, "Tutorial");
    form_.add(K::Shape, "shpInfo2", 2).setVisible(false);
    form_.add(K::Label, "lInfo2", 2, "Wait please ...").setVisible(false);

    form_.add(K::Label, "lFrame3", 3,
              "Choose a Customer that will be assigned to the anonymous user. Unregistered users of Quellon Pavesco "
              "will see the items prices calculated for this customer.");
    form_.add(K::Label, "lCustomer", 3, "Customer");
    form_.add(K::ComboBox, "vCustomer", 3);

    form_.add(K::Label, "lFrame4", 4,
              "Choose an inventory location where orders made in Quellon Pavesco will be placed during the Standard "
              "delivery type.");
    form_.add(K::Label, "lLocationCode", 4, "Location Code");
    form_.add(K::ComboBox, "vLocationCode", 4);

    form_.add(K::Label, "lFrame5", 5,
              "Choose inventory locations from which the total amount of inventory items will be calculated during "
              "the Standard delivery type.");
    // Several locations may be selected; buildLocationFilter joins their codes.
    form_.add(K::ListBox, "vLocationsList", 5).setMultiSelect(true);

    form_.add(K::Label, "lFrame6", 6, "Enter discount percentage for orders made by Quellon Pavesco.");
    form_.add(K::Label, "lDiscount", 6, "Discount");
    form_.add(K::TextBox, "vDiscount", 6);

    form_.add(K::Label, "lFrame7", 7, "Choose Shipment Method and Shipping Agent for Standard delivery type.");
    form_.add(K::Label, "lShpMethod", 7, "Shipment Method");
    form_.add(K::ComboBox, "vShpMethod", 7);
    form_.add(K::Label, "lShpAgent", 7, "Shipping Agent");
    form_.add(K::ComboBox, "vShpAgent", 7);
    form_.add(K::Label, "lFrame7_A", 7, "Choose Shipment Method for Pickup at location delivery type.");
    form_.add(K::Label, "lShpPickup", 7, "Shipment Method");
    form_.add(K::ComboBox, "vShpPickup", 7);

    form_.add(K::Label, "lFrame8", 8,
              "Choose number series which will be used for inserting new orders from Quellon Pavesco.");
    form_.add(K::Label, "lOrdSeries", 8, "Sales Order Nos.");
    form_.add(K::ComboBox, "vOrdSeries", 8);
    form_.add(K::Label, "lInvSeries", 8, "Sales Posted Invoice Nos.");
    form_.add(K::ComboBox, "vInvSeries", 8);
    form_.add(K::Label, "lShpSeries", 8, "Sales Posted Shipment Nos.");
    form_.add(K::ComboBox, "vShpSeries", 8);

    for (const char* name : {"vWebusers", "vDiscount"}) {
        ui::Control& b = c(name);
        // The handler refers to the control itself, not to the loop's variable, so the control
        // must keep its address for as long as the handler can run.
        b.onChange = [&b] { filterNumericInput(b); };
    }
    for (const char* name : kCombos) {
        ui::Control& combo = c(name);
        combo.onLostFocus = [&combo] { matchComboText(combo); };
    }
    // The object file's controls. A new table always comes with its object
    // file: the box stays ticked.
    wireFileControls();
}

// Walks the UTF-8 text character by character, because the caret counts characters and not bytes.
// For "1é2" with the caret at 2, the two bytes of "é" are one dropped character before the caret,
// which gives "12" and caret 1.
void NFSetup::filterNumericInput(ui::Control& box) {
    try {
        const std::string& text = box.text();
        // The starting caret is kept apart from the moving one. For "ab1" with the caret at 2,
        // both letters lie before it; compared with the already lowered caret, "b" would no longer
        // count.
        const int original = box.caret();
        int caret = original;
        std::string digits;
        int position = 0;
        for (size_t i = 0; i < text.size(); ++position) {
            const auto lead = static_cast<unsigned char>(text[i]);
            // The first byte tells how many bytes the character takes, so that a longer one is
            // skipped whole.
            const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (len == 1 && lead >= '0' && lead <= '9') {
                // A zero before the first other digit goes, the caret stays.
                if (lead != '0' || !digits.empty()) digits += text[i];
            } else if (position < original) {
                --caret;
            }
            i += len;
        }
        // Empty text, text without digits and a row of zeros such as "000" all end here as "0".
        if (digits.empty()) digits = "0";
        // Writing only on a difference ends the recursion: type can run onChange and so this
        // method again, which then finds nothing to change.
        if (digits != text) box.type(std::move(digits), caret);
    } catch (const std::exception&) {
    }
}

// An absent key reads as empty text, so callers need no test of their own.
std::string NFSetup::initValue(const char* key) {
    const Variant v = tableValue(initList_, key);
    return present(v) ? v.toText() : std::string();
}

// Each preset has its own skipFailure block, so a failure in one does not keep the later ones from
// running.
void NFSetup::init(const Variant& globals, const Variant& initList) {
    skipFailure([&] {
        globals_ = globals.deref();
        initList_ = initList.deref();
    });
    // Makes checkTableNumber call loadShopLists again, which refills and preselects the combos for
    // the new init list. Lists that already have rows are kept and not read a second time.
    listsLoaded_ = false;
    workStep_ = 0;
    objectFileLocked_ = false;
    skipFailure([&] {
        const Variant v = tableValue(initList_, "Webusers");
        if (present(v)) c("vWebusers").setText(v.toText());
    });
    skipFailure([&] {
        c("vDiscount").setText(initValue("Discount"));
        filterNumericInput(c("vDiscount"));
    });
    // Looks at the box anew on each call: no whole number, or 0, means that no table has been
    // given.
    auto noTable = [&] {
        const std::optional<int32_t> n = wholeNumber(box("vWebusers"));
        return !n || *n == 0;
    };
    // Has to come before the next block, which may put a number into the box; noTable would then
    // be false and the tick and the lock would be left out.
    skipFailure([&] {
        if (!noTable()) return;
        c("vCreateObjectFile").setChecked(true);
        objectFileLocked_ = true;
    });
    skipFailure([&] {
        if (!noTable()) return;
        // Second source for the number: the init list nested in the globals. If the key is absent
        // there too, the filter turns the empty text into "0".
        const Variant v = tableValue(tableValue(globals_, "wizardInitList"), "Webusers");
        c("vWebusers").setText(present(v) ? v.toText() : std::string());
        filterNumericInput(c("vWebusers"));
    });
    skipFailure([&] {
        const Variant dir = tableValue(globals_, "wizardPath");
        c("vFileName").setText(fileInFolder(present(dir) ? dir.toText() : std::string(), "Object.txt"));
    });
    // The indices and the visible frame are set together, since the paging goes by the one and the
    // operator sees the other.
    panels_ = PanelIndices{};
    form_.bringToFront(0);
}

// On the last panel the answer depends on the combos: it stays true until all three series are
// selected, so it can change without any paging.
bool NFSetup::hasNextPanel() {
    if (panels_.current < 8) return true;
    for (const char* series : {"vOrdSeries", "vInvSeries", "vShpSeries"})
        if (c(series).listIndex() == -1) return true;
    return false;
}

// Goes by position because the combo shows code and name in one text. The check against the row
// count covers a combo and a list that do not match in length.
std::optional<std::string> NFSetup::selectedCode(const char* combo, List l) {
    const int at = c(combo).listIndex();
    const std::optional<Rows>& rows = lists_[l];
    if (at < 0 || !rows || static_cast<size_t>(at) >= rows->size()) return std::nullopt;
    return (*rows)[at].first;
}

// Lists the same ten keys in the same order as the first lines of getResultFile. A combo without a
// selection gives an empty value here, such as "ShpAgent=", where getResultFile stops.
Variant NFSetup::getWorkDescriptions() {
    auto code = [&](const char* combo, List l) { return selectedCode(combo, l).value_or(std::string()); };
    std::string filter;
    skipFailure([&] { filter = buildLocationFilter(); });
    return makeArray({"Webusers=" + box("vWebusers"), "LocationCode=" + code("vLocationCode", Locations),
                      "LocationFilter=" + filter, "Discount=" + box("vDiscount"),
                      "ShpMethod=" + code("vShpMethod", ShipmentMethods), "ShpAgent=" + code("vShpAgent", ShippingAgents),
                      "ShpPickup=" + code("vShpPickup", ShipmentMethods), "OrdSeries=" + code("vOrdSeries", NumberSeries),
                      "InvSeries=" + code("vInvSeries", NumberSeries), "ShpSeries=" + code("vShpSeries", NumberSeries)});
}

}  // namespace quellon::wizard::shop
