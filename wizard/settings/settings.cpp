/*
 * Drives a settings form with four frames and turns its entries into the text of a sectioned
 * "key=value" file. The constructor builds the controls and their handlers once; init then fills
 * them from the two values passed in and must come before getResultFile, which needs a selected
 * entry in each drop-down list. The event handlers clean the number boxes and run the folder
 * browser. Stepping between panels shares panels_ and browsing_ with the browser, and normalizing_
 * tells the typing filter when the program itself sets a text.
 */
#include "wizard/settings/settings.h"

#include "wizard/contract/setup_panels.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quellon::wizard {
namespace {

// An entry of a drop-down list: the text is shown, the code is written to the result. The list
// index serves as the array index, so lists must be filled in array order.
struct Choice {
    const char* code;
    const char* text;
};
constexpr Choice kLanguages[] = {{"CZ", "Czech"}, {"EN", "English"}};
constexpr Choice kLogLevels[] = {{"1", "Info"}, {"2", "Warning"}, {"3", "Error"}, {"4", "Never"}};
constexpr const char* kLevelLists[] = {"vWriteLevel", "vShowLevel", "vStopLevel"};
constexpr const char* kNumberBoxes[] = {"vMaxLines", "vMaxCount", "vMinCount", "vStartCount", "vTimeout"};

// The leading number of a text: blanks, tabs and line feeds anywhere are
// passed over; an optional sign, digits and one decimal point.
double leadingNumber(const std::string& text) {
    // The text "1 200.5.7" is reduced to "1200.5.7" and read as 1200.5, because the second point
    // ends the number. "1e5" gives 1, and a text without a leading digit, such as "-" or ".",
    // gives 0.
    std::string kept;
    for (char ch : text)
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') kept += ch;
    size_t i = 0;
    std::string number;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) number += kept[i++];
    bool point = false, digits = false;
    for (; i < kept.size(); ++i) {
        const char ch = kept[i];
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            number += ch;
            digits = true;
        } else if (ch == '.' && !point) {
            number += ch;
            point = true;
        } else {
            break;
        }
    }
    return digits ? std::strtod(number.c_str(), nullptr) : 0.0;
}

std::string codeOf(const ui::Control& list, const Choice* choices, size_t count) {
    const int i = list.listIndex();
    // An index of -1 or one past the table must not reach the array; the exception is what
    // getResultFile turns into its return code 9.
    if (i < 0 || static_cast<size_t>(i) >= count) throw std::out_of_range(list.name() + " has no selected entry");
    return choices[i].code;
}

}  // namespace

const ClassInfo& Settings::staticClassInfo() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ClassInfo info = wizardMembers(
        ClassInfo::of<Settings>("QPluginApplication.Settings", "{6A0E5C31-2F4B-4C9E-9D53-8B1E7A2C4D10}", "Settings"));
    return info;
}

Settings::Settings() : PluginBase("Application Settings") {
    build();
}

void Settings::build() {
    using K = ui::ControlKind;
    // Frame 0 holds the directory, 1 the folder browser, 2 the log settings and 3 the session
    // settings. The names given here are the keys by which the other methods find the controls.
    form_.setFrameCount(4);
    form_.add(K::Label, "lFrame0", 0, "Enter the directory that the Quellon application has been installed to.");
    form_.add(K::Label, "lDirectory", 0, "Directory");
    form_.add(K::TextBox, "vDirectory", 0);
    form_.add(K::Button, "bDirectory", 0, "Browse").setToolTip("Browse Directory ...");
    form_.add(K::Label, "Label1", 1, "Drives:");
    form_.add(K::DriveList, "DriveList", 1);
    form_.add(K::Label, "Label2", 1, "Select the directory:");
    form_.add(K::FolderList, "DirBrowse", 1);
    form_.add(K::Button, "bDirOK", 1, "OK");
    form_.add(K::Button, "bDirCancel", 1, "Cancel");
    form_.add(K::Label, "lFrame1", 2, "Enter Log Manager settings.");
    form_.add(K::Label, "lMaxLines", 2, "The highest number of rows in the log");
    form_.add(K::TextBox, "vMaxLines", 2);
    form_.add(K::Label, "lWriteLevel", 2, "Record from level");
    form_.add(K::DropDownList, "vWriteLevel", 2);
    form_.add(K::Label, "lShowLevel", 2, "Display from level");
    form_.add(K::DropDownList, "vShowLevel", 2);
    form_.add(K::Label, "lStopLevel", 2, "Stop from level");
    form_.add(K::DropDownList, "vStopLevel", 2);
    form_.add(K::Label, "lFrame2", 3, "Enter Session settings.");
    form_.add(K::Label, "lMaxCount", 3, "The highest number of sessions");
    form_.add(K::TextBox, "vMaxCount", 3);
    form_.add(K::Label, "lMinCount", 3, "The lowest number of sessions");
    form_.add(K::TextBox, "vMinCount", 3);
    form_.add(K::Label, "lStartCount", 3, "The starting number of sessions");
    form_.add(K::TextBox, "vStartCount", 3);
    form_.add(K::Label, "lTimeout", 3, "Session Timeout (minutes)");
    form_.add(K::TextBox, "vTimeout", 3);
    form_.add(K::Label, "lLanguageVersion", 3, "Default Language");
    form_.add(K::DropDownList, "vLanguageVersion", 3);

    for (const char* name : kNumberBoxes) {
        // The handlers keep a reference to the control and the this pointer, so both objects must
        // stay in place for as long as the handlers can run.
        ui::Control& box = c(name);
        box.onChange = [this, &box] {
            if (!normalizing_) filterNumericInput(box);
        };
        box.onLostFocus = [this, &box] { normalizeNumber(box); };
    }
    c("DriveList").addItem("/");
    c("bDirectory").onClick = [this] {
        // While this is set, showNextPanel and showPrevPanel do nothing, so the browser is left
        // through its OK or Cancel button.
        browsing_ = true;
        form_.bringToFront(1);
    };
    c("DriveList").onChange = [this] {
        skipFailure([&] { c("DirBrowse").setPath(c("DriveList").path()); });
    };
    c("bDirOK").onClick = [this] {
        // Cleared before the path is copied, and the frame is switched outside skipFailure, so
        // neither depends on the copying.
        browsing_ = false;
        skipFailure([&] {
            c("vDirectory").setText(c("DirBrowse").path());
            c("vDirectory").setToolTip(c("vDirectory").text());
        });
        form_.bringToFront(0);
    };
    c("bDirCancel").onClick = [this] {
        // The directory box is left untouched, so the earlier entry stands.
        browsing_ = false;
        form_.bringToFront(0);
    };
    // Choosing a folder in the list opens it, as the folder lists of the desktop do.
    c("DirBrowse").onChange = [this] {
        ui::Control& dirs = c("DirBrowse");
        if (dirs.listIndex() < 0) return;
        std::string base = dirs.path();
        // The separator is added just where it is lacking: "/" and "opt" give "/opt", "/opt" and
        // "app" give "/opt/app".
        if (!base.empty() && base.back() != '/') base += '/';
        dirs.setPath(base + dirs.items()[dirs.listIndex()]);
    };
}

void Settings::init(const Variant& globals, const Variant& initList) {
    // The steps are kept in separate skipFailure calls because an exception abandons the rest of
    // the lambda it is thrown in; joining them would let one bad value cost the later ones.
    skipFailure([&] {
        globals_ = globals.deref();
        initList_ = initList.deref();
    });
    browsing_ = false;
    auto preset = [&](const char* box, const char* key, const char* fallback) {
        // An exception from setText jumps over the reset below and would leave the flag on, so it
        // is cleared before each preset.
        normalizing_ = false;
        skipFailure([&] {
            Variant v = tableValue(initList_, key);
            // A preset is normalized, not filtered as typing is.
            normalizing_ = true;
            c(box).setText(present(v) ? v.toText() : fallback);
            normalizing_ = false;
        });
    };
    preset("vMaxLines", "MaxLinesCount", "1000");
    // Presets pass the same limits as typed numbers: a MaxLinesCount of "50" ends up as "100".
    skipFailure([&] { normalizeNumber(c("vMaxLines")); });
    for (const char* name : kLevelLists) {
        skipFailure([&] {
            ui::Control& list = c(name);
            // Emptied first, so that a second init does not add the entries twice.
            list.clearItems();
            for (const Choice& ch : kLogLevels) list.addItem(ch.text);
            // This compares pointers, not characters, and works because name is taken from the
            // same array. The write level starts at index 1, "Warning", the other two at index 3,
            // "Never".
            list.setListIndex(name == kLevelLists[0] ? 1 : 3);
        });
    }
    preset("vMaxCount", "MaxSessionCount", "5");
    preset("vMinCount", "MinSessionCount", "1");
    preset("vStartCount", "StartSessionCount", "1");
    preset("vTimeout", "SessionTimeout", "5");
    for (const char* name : {"vMaxCount", "vMinCount", "vStartCount", "vTimeout"})
        skipFailure([&] { normalizeNumber(c(name)); });
    skipFailure([&] {
        ui::Control& list = c("vLanguageVersion");
        list.clearItems();
        for (const Choice& ch : kLanguages) list.addItem(ch.text);
        // English is set first and stays when the preset is absent or matches no code exactly;
        // "CZ" moves the choice to index 0.
        list.setListIndex(1);
        Variant lang = tableValue(initList_, "DefaultLanguage");
        if (!present(lang)) return;
        const std::string code = lang.toText();
        for (size_t i = 0; i < std::size(kLanguages); ++i)
            if (code == kLanguages[i].code) {
                list.setListIndex(static_cast<int>(i));
                break;
            }
    });
    skipFailure([&] {
        Variant path = tableValue(globals_, "wizardPath");
        std::string dir = present(path) ? path.toText() : std::string();
        // getResultFile appends "\Web" to the directory, so a closing backslash would be doubled
        // there. One is removed at most.
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        c("vDirectory").setText(dir);
    });
    panels_ = PanelIndices{};
    form_.bringToFront(0);
}

void Settings::normalizeNumber(ui::Control& box) {
    // "2.5" becomes 2 and "3.5" becomes 4. A number below the range is replaced like one above it,
    // so "-3000000000" gives 2147483647.
    double n = std::nearbyint(leadingNumber(box.text()));  // the default rounding: a half to the even neighbour
    // Outside the 32-bit range a number cannot be kept: it becomes the largest.
    if (!(n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()))
        n = std::numeric_limits<int32_t>::max();
    auto value = static_cast<int64_t>(n);
    const std::string& name = box.name();
    // The limits go by control name: "50" rows become 100, and 0 as the highest session count or
    // timeout becomes 1. The lowest and starting counts have no limit here, so a negative number
    // stays.
    if (name == "vMaxLines" && value < 100) value = 100;
    if ((name == "vMaxCount" || name == "vTimeout") && value < 1) value = 1;
    // The normalized text keeps its sign: the typing filter is not for it.
    normalizing_ = true;
    box.setText(std::to_string(value));
    normalizing_ = false;
}

void Settings::filterNumericInput(ui::Control& box) { keepDigits(box, false); }

int32_t Settings::showNextPanel() {
    skipFailure([&] {
        // The return value is 0 whether or not the panel changed, so a caller cannot tell from it
        // that the step was refused.
        if (!hasNextPanel() || browsing_) return;
        panels_.forward();
        form_.bringToFront(panels_.current);
    });
    return 0;
}

int32_t Settings::showPrevPanel() {
    skipFailure([&] {
        if (!hasPrevPanel() || browsing_) return;
        panels_.backward();
        form_.bringToFront(panels_.current);
    });
    return 0;
}

// Opens the session settings, the frame with the highest index, and sets panels_ to match, so that
// later steps start from there.
int32_t Settings::showFirstPanel() {
    panels_ = {3, 2, 4};
    form_.bringToFront(3);
    return 0;
}

int32_t Settings::getResultFile(InOut<Variant> resultFile) {
    std::string text;
    // The caller's value is replaced by an empty text before any control is read.
    resultFile = Variant(text);
    try {
        auto line = [&](const std::string& s) {
            text += s;
            text += "\r\n";
        };
        const std::string dir = c("vDirectory").text();
        line("[Paths]");
        line("QLAppPath=" + dir);
        line("WebPath=" + dir + "\\Web");
        line("");
        line("[Blob Storage Manager]");
        line("BlobStoragePath=BlobStorage");
        line("BlobStorageClearInterval=1");
        line("BlobStorageOlderThan=1");
        line("");
        line("[Log Manager]");
        // Number boxes are written as they stand; their limits were applied in init and when a box
        // lost the focus.
        line("MaxLinesCount=" + c("vMaxLines").text());
        // The code is written, not the shown text: after init, "Warning" gives "WriteLogLevel=2".
        line("WriteLogLevel=" + codeOf(c("vWriteLevel"), kLogLevels, std::size(kLogLevels)));
        line("ShowLogLevel=" + codeOf(c("vShowLevel"), kLogLevels, std::size(kLogLevels)));
        line("StopLogLevel=" + codeOf(c("vStopLevel"), kLogLevels, std::size(kLogLevels)));
        line("");
        line("[Session]");
        line("SessionClassName=QAp.QApSession");
        line("MaxSessionCount=" + c("vMaxCount").text());
        line("MinSessionCount=" + c("vMinCount").text());
        line("StartSessionCount=" + c("vStartCount").text());
        line("SessionTimeout=" + c("vTimeout").text());
        line("DefaultLanguage=" + codeOf(c("vLanguageVersion"), kLanguages, std::size(kLanguages)));
        line("keySetParamName=keySet");
    } catch (const std::exception&) {
        // The lines finished so far are still handed over. Without a chosen write level the text
        // ends after the MaxLinesCount line.
        resultFile = Variant(text);
        return 9;  // subscript out of range: a list without a selected entry
    }
    resultFile = Variant(std::move(text));
    return 0;
}

// Gives the session numbers as they stand in the boxes, one array entry per line and without line
// ends, led by an empty entry.
Variant Settings::getWorkDescriptions() {
    return makeArray({Variant(std::string()), Variant(std::string("[Session]")),
                      Variant("MaxSessionCount=" + c("vMaxCount").text()),
                      Variant("MinSessionCount=" + c("vMinCount").text()),
                      Variant("StartSessionCount=" + c("vStartCount").text()),
                      Variant("SessionTimeout=" + c("vTimeout").text())});
}

// Lets go of the two values kept by init; the form and its entries remain.
void Settings::kill() {
    globals_ = Variant();
    initList_ = Variant();
}

}  // namespace quellon::wizard
