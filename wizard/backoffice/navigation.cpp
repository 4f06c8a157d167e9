// Moving between the panels and the checks of the panel that is left.
#include <set>

#include "wizard/backoffice/nfsetup.h"
#include "wizard/objectfile/backoffice_objects.h"
#include "wizard/objectfile/object_file.h"

namespace quellon::wizard {
namespace {

// The order is also that of the first five texts of fileNumbers(). checkObjectFile() relies on
// vWebsetup being entry 3.
const char* const kTables[] = {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations"};
const char* const kForms[] = {"vForm1", "vForm2", "vForm3", "vForm4", "vForm5"};

}  // namespace

// Mirrors the jumps that checkPanel() makes on the way forward: from 2 to 5 when the file is still
// valid, and from 1 to 8 when no file is wanted. Panel 5 leads back to 2 even if panels 3 and 4
// were passed.
void NFSetup::backFrom(int left) {
    if (left == 5) panels_ = {2, 1, 3};
    else if (left == 8 && !ticked()) panels_ = {1, 0, 2};
}

// Tells whether the panel may be left; when it may not, the user has been shown an error. A check
// may also redirect the way forward by changing panels_, so values read from it before the call
// may be out of date afterwards.
bool NFSetup::checkPanel(int panel) {
    switch (panel) {
    case 0: return checkTables();
    case 1:
        if (box("vToProcess36").empty() || box("vToProcess38").empty()) {
            error("You must specify all field numbers");
            return false;
        }
        // Without an object file there are no form numbers, file or import to ask about, so the
        // way goes straight to the texts on panel 8.
        if (!ticked()) {
            panels_.current = 8;
            panels_.next = 9;
            return true;
        }
        // Only empty boxes are filled, so going back and forth keeps what the user typed. Each box
        // is a step of its own, so one that fails does not keep the others from their defaults.
        for (int i = 0; i < 5; ++i)
            skipFailure([&] {
                if (box(kForms[i]).empty()) c(kForms[i]).setText(wizardValue("Form" + std::to_string(i + 1)));
            });
        // With no language chosen defaultFunctionName() throws. The box then stays empty and
        // checkForms() asks for the name.
        skipFailure([&] {
            if (!box("vFunctionName").empty()) return;
            c("vFunctionName").setText(defaultFunctionName(c("vLanguageVersion").listIndex()));
        });
        return true;
    case 2: return checkForms();
    case 3: return checkObjectFile();
    case 4: return checkImport();
    case 5:
    case 6:
    case 7: return checkSeries(panel);
    case 8:
        for (int i = 1; i <= 9; ++i)
            if (box(("vText" + std::to_string(i)).c_str()).empty()) {
                error("You must specify all texts");
                return false;
            }
        return true;
    default: return true;
    }
}

// A set keeps equal texts once, so "5", "6", "5" gives a size of 2 against 3.
static bool allDistinct(const std::vector<std::string>& texts) {
    return std::set<std::string>(texts.begin(), texts.end()).size() == texts.size();
}

bool NFSetup::checkTables() {
    std::vector<std::string> numbers;
    for (const char* t : kTables) numbers.push_back(box(t));
    for (const std::string& n : numbers)
        if (n.empty()) {
            error("You must specify all table numbers");
            return false;
        }
    if (!allDistinct(numbers)) {
        error("Numbers must be unique");
        return false;
    }
    takeConnector();
    // When a file is to be generated, its tables need not exist yet. checkImport() looks for them
    // on panel 4, after the import.
    if (ticked()) return true;
    std::string failedTable;
    switch (tablesExist(&failedTable)) {
    case Tables::Found: return true;
    case Tables::Missing: error("The specified tables have not been found, have the import objects file generated"); break;
    case Tables::CallFailed: error(erpMessage(ErpAction::Reading, kCallFailed, failedTable)); break;
    }
    return false;
}

bool NFSetup::checkForms() {
    std::vector<std::string> forms;
    for (const char* f : kForms) forms.push_back(box(f));
    for (const std::string& f : forms)
        if (f.empty()) {
            error("You must specify all form numbers");
            return false;
        }
    if (box("vFunctionName").empty()) {
        error("You must specify function name");
        return false;
    }
    if (!allDistinct(forms)) {
        error("Numbers must be unique");
        return false;
    }
    // Nothing has changed since the file was written and the lists were read, so writing and
    // importing again is skipped. Changing a single form number makes the two arrays differ, and
    // the way leads through panels 3 and 4 again.
    if (listsLoaded_ && fileNumbers() == generatedNumbers_) {
        panels_.current = 5;
        panels_.next = 6;
    }
    return true;
}

// The texts that the written file carries: the ten object numbers, and the
// two 'To Process' fields and the function name, so that a change of any of
// them writes the file again.
std::array<std::string, 13> NFSetup::fileNumbers() {
    std::array<std::string, 13> n;
    for (int i = 0; i < 5; ++i) n[i] = box(kTables[i]);
    for (int i = 0; i < 5; ++i) n[5 + i] = box(kForms[i]);
    n[10] = box("vToProcess36");
    n[11] = box("vToProcess38");
    n[12] = box("vFunctionName");
    return n;
}

bool NFSetup::checkObjectFile() {
    if (!checkFilePanel("lFrame4")) return false;
    // The lists stay valid only while the setup table has the same number. This has to come before
    // the next line, which overwrites the old number; after it the comparison would always hold.
    listsLoaded_ = listsLoaded_ && box("vWebsetup") == generatedNumbers_[3];
    generatedNumbers_ = fileNumbers();
    return true;
}

bool NFSetup::writeObjectFile() {
    // The members are filled by position, so this order must match BackOfficeNumbers. Only the
    // function name is converted, as it can hold letters outside ASCII, such as those of the Czech
    // default; the rest are numbers.
    objectfile::BackOfficeNumbers n{box("vWebusers"), box("vWebpermissions"), box("vWebcomponents"),
                                    box("vWebsetup"),  box("vWeblocations"),   box("vForm1"),
                                    box("vForm2"),     box("vForm3"),          box("vForm4"),
                                    box("vForm5"),     box("vToProcess36"),    box("vToProcess38"),
                                    objectfile::toOemString(box("vFunctionName"))};
    if (auto failure = objectfile::writeObjectFile(box("vFileName"), objectfile::backOfficeObjectFile(n))) {
        error(*failure);
        return false;
    }
    return true;
}

bool NFSetup::checkImport() {
    std::string failedTable;
    switch (tablesExist(&failedTable)) {
    case Tables::Found: break;
    case Tables::Missing: error("The required tables have not been found. Please, import the file at first."); return false;
    case Tables::CallFailed: error(erpMessage(ErpAction::Reading, kCallFailed, failedTable)); return false;
    }
    // The tables are looked for on every pass, but the lists are read only once, until
    // checkObjectFile() finds a new setup table number.
    if (listsLoaded_) return true;
    return behindNotice("shpInfo4", "lInfo4", [this] { return readLists(); });
}

bool NFSetup::checkSeries(int panel) {
    for (int field : comboFields()) {
        // The limits 19 and 37 are those of comboPanel() in nfsetup.cpp and have to change
        // together with them. Field 30, for example, is checked on panel 6 only.
        if (field <= 19 ? panel != 5 : field <= 37 ? panel != 6 : panel != 7) continue;
        ui::Control& combo = c(("vQLSetupF" + std::to_string(field)).c_str());
        if (combo.listIndex() != -1) continue;
        const ui::Control& batches = c("vQLSetupF42");
        // With an empty batch list the user has nothing to choose from, so the general message
        // would not help. This one appears whichever field of panel 7 is found unset first.
        if (panel == 7 && batches.listIndex() == -1 && batches.items().empty())
            error("No Journal Batch item has been found for Journal Batch transfer. Create a suitable Journal Batch "
                  "item in Navision Financials and try to carry on with your work being guided by the Configuration "
                  "Wizard.\r\nIf the Configuration Wizard does not show the Journal Batch item made by you, finish it "
                  "and restart.");
        else
            error("You must specify all series");
        return false;
    }
    return true;
}

}  // namespace quellon::wizard
