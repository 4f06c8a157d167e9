/*
 * Builds the nine panels of the setup form, fills them from the application's values and the
 * wizard's defaults, and gives the settings and the remaining work back as text. The constructor
 * creates the controls and their handlers once, while init() resets the state and fills the same
 * controls. The tables at the top drive both the building and the later reading, so the position
 * of an entry often carries meaning. Controls are found by name, and the names are put together
 * from these tables and the combo field numbers.
 */
#include "wizard/backoffice/nfsetup.h"

namespace quellon::wizard {
namespace {

// The position of an entry in the table below is also its index in the vLanguageVersion list, so
// init(), defaultFunctionName() and languageCode() depend on the same order.
struct Language {
    const char* code;
    const char* name;
    const char* functionName;  // the second function of codeunit 86
};
// The literal is split because a hex escape takes in every hex digit that follows, and the D of
// the next word is one.
const Language kLanguages[] = {{"CZ", "Czech", "NastSkryt\xC3\xAD" "DialoguValidace"},
                               {"EN", "English", "SetHideValidationDialog"}};

// The key names the value in the init lists and in the lines of getWorkDescriptions(). The
// control's name must begin with a letter that can be replaced by "l" to name its label. The order
// of the table counts: its first seven entries are written as settings, the rest as texts.
struct Box {
    const char* key;
    const char* name;
    int panel;
    const char* caption;
};
// The boxes that the application's init values (and the wizard's) preset.
const Box kPresetBoxes[] = {
    {"Webusers", "vWebusers", 0, "Quellon Users"},
    {"Webpermissions", "vWebpermissions", 0, "Quellon Permissions"},
    {"Webcomponents", "vWebcomponents", 0, "Quellon Components"},
    {"Websetup", "vWebsetup", 0, "Quellon Setup"},
    {"Weblocations", "vWeblocations", 0, "Quellon Inventory Locations"},
    {"Table36ToProcessField", "vToProcess36", 1, "'To Process' field number (Sales Header table)"},
    {"Table38ToProcessField", "vToProcess38", 1, "'To Process' field number (Purchase Header table)"},
    {"NewStatus", "vText1", 8, "New Prospect Status"},
    {"SalesQuote", "vText2", 8, "Sales Quote"},
    {"SalesOrder", "vText3", 8, "Sales Order"},
    {"SalesInvoice", "vText4", 8, "Sales Invoice"},
    {"SalesCreditMemo", "vText5", 8, "Sales Credit Memo"},
    {"PurchaseQuote", "vText6", 8, "Purchase Quote"},
    {"PurchaseOrder", "vText7", 8, "Purchase Order"},
    {"PurchaseInvoice", "vText8", 8, "Purchase Invoice"},
    {"PurchaseCreditMemo", "vText9", 8, "Purchase Credit Memo"},
};

const char* const kForms[][2] = {{"vForm1", "Quellon Users"},
                                 {"vForm2", "Quellon Permissions"},
                                 {"vForm3", "Quellon Setup"},
                                 {"vForm4", "Quellon Inventory Locations"},
                                 {"vForm5", "Quellon Periodic Activities"}};

// Goes by position with comboFields(): entry 0 belongs to field 10, entry 8 to field 18 and entry
// 20 to field 41. A field added there needs its caption at the same place here.
const char* const kComboCaptions[] = {
    "Customer Nos.",         "Sales Quote Nos.",          "Sales Order Nos.",
    "Sales Invoice Nos.",    "Sales Posted Invoice Nos.", "Sales Credit Memo Nos.",
    "Sales Posted Credit Memo Nos.", "Sales Posted Shipment Nos.", "Cash Journal Template Name",
    "Cash Journal Batch Name", "Prospect Nos.",           "Vendor Nos.",
    "Purchase Quote Nos.",   "Purchase Order Nos.",       "Purchase Invoice Nos.",
    "Purchase Posted Invoice Nos.", "Purchase Credit Memo Nos.", "Purchase Posted Cr. Memo Nos.",
    "Purchase Posted Receipt Nos.", "Item Nos.",           "Transfer Journal Template Name",
    "Transfer Journal Batch Name", "Resource Nos."};

constexpr const char* kSeriesText = "Choose number series which will be used for inserting new records from Quellon Tellmar.";

// Fields up to 19 are on panel 5, 20 to 37 on panel 6 and the rest on panel 7. checkSeries() uses
// the same limits.
int comboPanel(int field) { return field <= 19 ? 5 : field <= 37 ? 6 : 7; }

}  // namespace

const ClassInfo& NFSetup::staticClassInfo() {
    static const ClassInfo info = wizardMembers(
        ClassInfo::of<NFSetup>("QPluginNFTellmar.NFSetup", "{9B2C4E71-5D38-4A6F-8E19-3C7A1B5D2F40}", "NFSetup"));
    return info;
}

const std::array<int, 23>& NFSetup::comboFields() {
    static const std::array<int, 23> f{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30,
                                       31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 50};
    return f;
}

// Field 1 comes first and the 23 combo fields follow, each one place later than in comboFields().
const std::array<int, 24>& NFSetup::setupFieldNumbers() {
    static const std::array<int, 24> f = [] {
        std::array<int, 24> a{1};
        for (size_t i = 0; i < 23; ++i) a[i + 1] = comboFields()[i];
        return a;
    }();
    return f;
}

// Field 1 gives 0, field 10 gives 1 and field 50 gives 23. A number that is not in the list, such
// as 21, gives -1, which a caller must not use as an index.
int NFSetup::setupFieldPosition(int field) {
    const auto& f = setupFieldNumbers();
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i] == field) return static_cast<int>(i);
    return -1;
}

// The 9 is the number of panels, 0 to 8, and has to agree with the frame count set in build().
NFSetup::NFSetup() : SetupPlugin("Quellon Tellmar Setup", 9) {
    build();
}

void NFSetup::build() {
    using K = ui::ControlKind;
    form_.setFrameCount(9);
    form_.add(K::Label, "lFrame0", 0,
              "Enter numbers of the following tables in Navision Financials. If the tables do not exist, enter their "
              "required numbers and have an import objects file generated.");
    form_.add(K::Label, "lFrame1", 1,
              "Enter numbers of new 'To Process' fields in Sales Header and Purchase Header tables and choose a "
              "Navision Financials language version.");
    form_.add(K::Label, "lFrame8", 8,
              "Enter texts which will be used in the Description field for Navision Financials documents being "
              "created by Quellon Tellmar.");
    for (const Box& b : kPresetBoxes) {
        // Skipping the first letter of the name turns "vWebusers" into the label "lWebusers".
        form_.add(K::Label, std::string("l") + (b.name + 1), b.panel, b.caption);
        form_.add(K::TextBox, b.name, b.panel);
        // The language controls belong to no entry of the table, so they are added here, right
        // after the second 'To Process' box of their panel.
        if (b.panel == 1 && std::string(b.name) == "vToProcess38") {
            form_.add(K::Label, "lLanguageVersion", 1, "Language Version");
            form_.add(K::DropDownList, "vLanguageVersion", 1);
            form_.add(K::CheckBox, "vShowAllInventory", 1,
                      "If the location is not chosen, display the inventory state in all locations.");
        }
        if (std::string(b.name) == "vWeblocations")
            form_.add(K::CheckBox, "vCreateObjectFile", 0, "Generate an import objects file");
    }
    form_.add(K::Label, "lFrame2", 2, "Enter the required numbers of the following forms in Navision Financials.");
    for (const auto& f : kForms) {
        form_.add(K::Label, std::string("l") + (f[0] + 1), 2, f[1]);
        form_.add(K::TextBox, f[0], 2);
    }
    form_.add(K::Label, "lFrame2_B", 2,
              "Enter the name of the second function in Codeunit 86 in the Navision Financials database.");
    form_.add(K::Label, "lFunctionName", 2, "Function Name");
    form_.add(K::TextBox, "vFunctionName", 2);
    form_.add(K::Label, "lFrame3", 3,
              "Enter the file name with Navision Financials new objects. This file will be imported to Navision "
              "Financials later on.");
    form_.add(K::Label, "lFileName", 3, "File Name");
    // The box stays hidden, but it is the one that holds the file name: init() presets it and
    // writeObjectFile() reads it.
    form_.add(K::TextBox, "vFileName", 3).setVisible(false);
    form_.add(K::Label, "showFileName", 3);
    form_.add(K::Button, "bFileName", 3, "...").setToolTip("Browse File ...");
    form_.add(K::Label, "lFrame3_A", 3, "Click the Next button to create a file with Navision Financials new objects.");
    form_.add(K::Shape, "shpInfo", 3).setVisible(false);
    form_.add(K::Label, "lInfo", 3, "Creating file ...").setVisible(false);
    form_.add(K::Label, "lFrame4", 4);
    form_.add(K::Button, "bTutorial", 4, "Tutorial");
    // This shape and the label after it are the notice that checkImport() names when it reads the
    // lists; until then both are hidden.
    form_.add(K::Shape, "shpInfo4", 4).setVisible(false);
    form_.add(K::Label, "lInfo4", 4, "Wait please ...").setVisible(false);
    for (int panel = 5; panel <= 7; ++panel) form_.add(K::Label, "lFrame" + std::to_string(panel), panel, kSeriesText);
    for (size_t i = 0; i < comboFields().size(); ++i) {
        const std::string n = std::to_string(comboFields()[i]);
        form_.add(K::Label, "lQLSetupF" + n, comboPanel(comboFields()[i]), kComboCaptions[i]);
        ui::Control& combo = form_.add(K::ComboBox, "vQLSetupF" + n, comboPanel(comboFields()[i]));
        const int field = comboFields()[i];
        // The typed text is matched to a list entry first, because the batches read next depend on
        // the template chosen: field 18 for the cash journal, 41 for the transfer journal. The
        // handler keeps a reference to the control, so the form must not move its controls once
        // they are added.
        combo.onLostFocus = [this, &combo, field] {
            matchComboText(combo);
            if (field == 18) readBatches(true);
            if (field == 41) readBatches(false);
        };
    }
    // The object file's controls. Without all five table numbers the file is
    // always written: the box stays ticked.
    wireFileControls();
    // The control has to exist already, so this comes after the loop that adds the combos.
    c("vQLSetupF42").onGotFocus = [this] { refreshTransferBatches(); };

    // The boxes that hold object and field numbers. vFunctionName is left out, since it takes a
    // name and must keep its letters.
    for (const char* name : {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations",
                             "vToProcess36", "vToProcess38", "vForm1", "vForm2", "vForm3", "vForm4", "vForm5"}) {
        ui::Control& b = c(name);
        b.onChange = [&b] { filterNumericInput(b); };
    }
    c("vFunctionName").onChange = [this] { skipFailure([&] { c("vFunctionName").setToolTip(box("vFunctionName")); }); };
}

void NFSetup::filterNumericInput(ui::Control& box) { keepDigits(box, true); }

// The wizard's defaults are a table within the globals, so this takes two lookups. A missing value
// gives an empty text, which callers can put into a box as it is.
std::string NFSetup::wizardValue(const std::string& key) {
    const Variant v = tableValue(tableValue(globals_, "wizardInitList"), key);
    return present(v) ? v.toText() : std::string();
}

// Index 1 gives "SetHideValidationDialog". A list with nothing chosen has the index -1 and ends in
// the exception, so callers have to expect one.
std::string NFSetup::defaultFunctionName(int languageIndex) {
    if (languageIndex < 0 || languageIndex >= static_cast<int>(std::size(kLanguages)))
        throw std::out_of_range("no language version chosen");
    return kLanguages[languageIndex].functionName;
}

std::string NFSetup::languageCode() {
    const int i = c("vLanguageVersion").listIndex();
    if (i < 0 || i >= static_cast<int>(std::size(kLanguages))) throw std::out_of_range("no language version chosen");
    return kLanguages[i].code;
}

// The order of the steps matters: the application's values first, then the check for missing table
// numbers, then the wizard's defaults for what is still empty. The state of an earlier run is
// cleared before that, so that its lists and numbers are not taken for current ones.
void NFSetup::init(const Variant& globals, const Variant& initList) {
    skipFailure([&] {
        globals_ = globals.deref();
        initList_ = initList.deref();
    });
    generatedNumbers_ = {};
    lastCashTemplate_.clear();
    lastTransferTemplate_.clear();
    listsLoaded_ = false;
    workStep_ = 0;
    objectFileLocked_ = false;
    // Each box is a step of its own, so a value that cannot be read leaves the other boxes to be
    // filled.
    for (const Box& b : kPresetBoxes)
        skipFailure([&] {
            const Variant v = tableValue(initList_, b.key);
            if (present(v) && !v.toText().empty()) c(b.name).setText(v.toText());
        });
    skipFailure([&] {
        ui::Control& list = c("vLanguageVersion");
        list.clearItems();
        for (const Language& l : kLanguages) list.addItem(l.name);
        // English is chosen beforehand and stays chosen when the application gives no language or
        // a code that is not in the table.
        list.setListIndex(1);
        const Variant code = tableValue(initList_, "LanguageVersion");
        if (!present(code)) return;
        for (size_t i = 0; i < std::size(kLanguages); ++i)
            if (code.toText() == kLanguages[i].code) {
                list.setListIndex(static_cast<int>(i));
                break;
            }
    });
    skipFailure([&] {
        const Variant v = tableValue(initList_, "TotalInventoryForBlankLocationCode");
        if (present(v)) c("vShowAllInventory").setChecked(v.toI4() != 0);
    });
    // This has to come before the wizard's defaults are filled in. Afterwards the boxes could all
    // hold a number, and nothing would show that the application had none for a table. One empty
    // box is enough to tick the file box and lock it.
    skipFailure([&] {
        for (const char* name : {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations"})
            if (box(name).empty()) {
                c("vCreateObjectFile").setChecked(true);
                objectFileLocked_ = true;
                break;
            }
    });
    // Fills only what the application left empty, so its own values win over the wizard's.
    for (const Box& b : kPresetBoxes)
        skipFailure([&] {
            if (box(b.name).empty()) c(b.name).setText(wizardValue(b.key));
        });
    skipFailure([&] {
        const Variant dir = tableValue(globals_, "wizardPath");
        c("vFileName").setText(fileInFolder(present(dir) ? dir.toText() : std::string(), "Objects.txt"));
    });
    panels_ = PanelIndices{};
    form_.bringToFront(0);
}

// On the last panel the answer depends on the texts: while one of the nine is empty there is still
// something to do, and it turns false once all are filled.
bool NFSetup::hasNextPanel() {
    if (panels_.current < 8) return true;
    for (int i = 1; i <= 9; ++i)
        if (box(("vText" + std::to_string(i)).c_str()).empty()) return true;
    return false;
}

// The 5 is the number of titles in hasWork() and the limit of workStep_ there; the three have to
// change together.
int32_t NFSetup::getWorkCount() { return ticked() ? 5 : 0; }

// Describes the step that workStep_ points to and does not move on, so asking twice gives the same
// text. Once the step reaches 5, or without an object file, the description is left untouched and
// the result is false.
bool NFSetup::hasWork(InOut<std::string> workDescription) {
    static const char* const titles[] = {"Filling in Quellon Components table",
                                         "Adding a record for an anonymous user to Quellon Users table",
                                         "Creating QUELLON user group", "Setting permissions for QUELLON user group",
                                         "Recording number series settings to Quellon Setup table"};
    if (!ticked() || workStep_ < 0 || workStep_ >= 5) return false;
    workDescription = std::string(titles[workStep_]);
    return true;
}

// Returns lines of the form key=value, with the nine document texts under a [Texts] heading after
// an empty line. The keys are those that init() looks up.
Variant NFSetup::getWorkDescriptions() {
    std::vector<Variant> lines;
    auto add = [&](std::string s) { lines.emplace_back(std::move(s)); };
    // The first seven entries are the five table numbers and the two 'To Process' fields; the loop
    // further down goes on at 7, so a new entry before that place moves both limits.
    for (size_t i = 0; i < 7; ++i) add(std::string(kPresetBoxes[i].key) + "=" + box(kPresetBoxes[i].name));
    std::string code;
    // With no language chosen languageCode() throws and the code stays empty, but the line is
    // still written, as "LanguageVersion=".
    skipFailure([&] { code = languageCode(); });
    add("LanguageVersion=" + code);
    add(std::string("TotalInventoryForBlankLocationCode=") + (c("vShowAllInventory").checked() ? "1" : "0"));
    add("");
    add("[Texts]");
    for (size_t i = 7; i < std::size(kPresetBoxes); ++i)
        add(std::string(kPresetBoxes[i].key) + "=" + box(kPresetBoxes[i].name));
    return makeArray(std::move(lines));
}

}  // namespace quellon::wizard
