/*
 * Collects the data for reaching a Navision Financials database over six panels and turns it into
 * an ini-style result text. Going forward, showNextPanel checks the panel being left and runs its
 * step: the company list after panel 2, the connection after panel 3, the localization file at
 * panel 5. companyListStep has to succeed before connectionStep, which reuses the log manager it
 * created. The steps share panels_, connected_, companyListLoaded_ and texts_, and editing a
 * connection value ends the connected state. init fills the boxes beforehand, and getResultFile
 * relies on the words that reading the localization file left in texts_.
 */
#include "wizard/connection/connection.h"

#include <cctype>

#include "platform/automation/factory.h"
#include "wizard/connection/localization_file.h"
#include "wizard/contract/setup_panels.h"

namespace quellon::wizard {
namespace {

// Selects the entry of the localization file that holds two words, the one for no before the one
// for yes.
const char* const kNoYesKey = "00133-01000-010-1:";
// Selects the entry with the seven date words that readDateUnits copies into texts_ from Current
// onwards.
const char* const kDateUnitsKey = "00046-00020-030-1:";

// The escapes are the UTF-8 bytes of a bullet. The space after them also ends the hex escape:
// without it, the C of "C/FRONT" would be read as one more hex digit. The last line ends in a line
// break too, so the "\r\n" added by the callers gives a blank line before the closing hint.
const char* const kReasons =
    "\xE2\x80\xA2 having entered the server name, network protocol, administrator name or password incorrectly\r\n"
    "\xE2\x80\xA2 the Navision Financials server is unavailable\r\n"
    "\xE2\x80\xA2 the Navision Financials server that you are being connected to and the Navision Financials Client "
    "installed on this computer are not of the same versions\r\n"
    "\xE2\x80\xA2 no Navision Financials Client or C/FRONT installed on this computer\r\n"
    "\xE2\x80\xA2 C/FRONT has been installed but cfront.dll has not been copied to the winnt\\system32 directory, or "
    "there is an incorrect version of cfront.dll in the winnt\\system32 directory\r\n";
const char* const kCompanyListFailed =
    "The list of companies from the database cannot be loaded. This may be caused by one of the following reasons:";
const char* const kConnectionFailed = "Connection failed. This may be caused by one of the following reasons:";

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values, which a plain char can have for non-ASCII letters.
std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

Variant textArray(const std::vector<std::string>& texts) {
    return makeArray(std::vector<Variant>(texts.begin(), texts.end()));
}

// A step's call that raised, or an object that could not be created: its
// message ends the step instead of letting it go on half done.
struct StepFailed {
    std::string message;
};

// Turns a std::exception from the call into StepFailed, so that the steps need a single catch for
// failures of the objects they use. StepFailed is not a std::exception itself and passes through
// an outer guarded unchanged.
template <class F>
auto guarded(F&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        throw StepFailed{e.what()};
    }
}

}  // namespace

const ClassInfo& Connection::staticClassInfo() {
    // Built on the first call and kept; later calls return the same object.
    static const ClassInfo info = wizardMembers(
        ClassInfo::of<Connection>("QPluginNFConnect.Connection", "{3D5B8E21-7C44-4F0A-A1B6-5E9C2D7F8A13}", "Connection"));
    return info;
}

Connection::Connection() : PluginBase("Navision Financials Connection") {
    build();
}

// Creates the controls and wires their handlers. The handlers capture this, so the object must
// stay at its address as long as the form can call them. Control names are lookup keys for the
// rest of the class, and a renamed control has to be changed there as well.
void Connection::build() {
    using K = ui::ControlKind;
    // Frame numbers equal panels_.current: 0 server, 1 Quellon user, 2 administrator, 3 company, 4
    // success message, 5 localization file.
    form_.setFrameCount(6);
    form_.add(K::Label, "lFrame0", 0, "Type Navision Financials server name and select network protocol.");
    form_.add(K::Label, "lServerName", 0, "Server Name");
    form_.add(K::TextBox, "vServerName", 0);
    form_.add(K::Label, "lProtocol", 0, "Network Protocol");
    ui::Control& protocol = form_.add(K::ComboBox, "vProtocol", 0);
    // TCP has to stay the first item, since init selects index 0 as the default.
    protocol.addItem("TCP");
    protocol.addItem("NETB");
    form_.add(K::Label, "lFrame1", 1, "Type user name and password from Navision Financials for Quellon system.");
    form_.add(K::Label, "lUser", 1, "User Name");
    form_.add(K::TextBox, "vUser", 1);
    form_.add(K::Label, "lPassword", 1, "Password");
    form_.add(K::TextBox, "vPassword", 1).setMasked(true);
    form_.add(K::Label, "lFrame1_B", 1,
              "Enter the login name and password for Navision Financials, that Quellon application will use to access "
              "the Navision Financials database. The user being entered does not have to duly exist in Navision "
              "Financials. After the Configuration Wizard has finished, you will be asked to create a new user.");
    form_.add(K::Label, "lFrame2", 2, "Type Navision Financials administrator name and password.");
    form_.add(K::Label, "lAdminName", 2, "Administrator Name");
    form_.add(K::TextBox, "vAdminName", 2);
    form_.add(K::Label, "lAdminPassword", 2, "Password");
    form_.add(K::TextBox, "vAdminPassword", 2).setMasked(true);
    form_.add(K::Label, "lFrame2_B", 2,
              "Enter the login name and password for Navision Financials for the user with permission group SUPER. "
              "The Configuration Wizard will attempt to connect to the Navision Financials server with this account.");
    // The notice controls start hidden. showNotice finds them by their prefixes lInfo and shpInfo,
    // here and on frame 3.
    form_.add(K::Shape, "shpInfoCompany", 2).setVisible(false);
    form_.add(K::Label, "lInfoCompany", 2, "Loading a list of companies ...").setVisible(false);
    form_.add(K::Label, "lFrame3", 3, "Select company from Navision Financials database.");
    form_.add(K::Label, "lCompany", 3, "Company");
    form_.add(K::ComboBox, "vCompany", 3);
    form_.add(K::Label, "lFrame3_B", 3, "Click the Next button to try connect to Navision Financials server.");
    form_.add(K::Shape, "shpInfoConnect", 3).setVisible(false);
    form_.add(K::Label, "lInfoConnect", 3, "Connecting to server ...").setVisible(false);
    form_.add(K::Label, "lFrame4", 4, "You are successfully connected to Navision Financials server.");
    form_.add(K::Label, "lFrame5", 5, "Select localization file in Navision Financials client directory.");
    form_.add(K::Label, "lLocFile", 5, "Localization File");
    form_.add(K::TextBox, "vLocFile", 5);
    form_.add(K::Button, "bLocFile", 5, "...").setToolTip("Browse File ...");

    // A connection made with other values would put the records into another
    // company than the one the file names: any edit of them disconnects.
    c("vServerName").onChange = [this] {
        // The company list belongs to the server, so a new name forces companyListStep to load it
        // again.
        companyListLoaded_ = false;
        disconnect();
    };
    // The list flag is not cleared here: companyListStep compares the protocol with the one the
    // list was loaded under.
    c("vProtocol").onChange = [this] { disconnect(); };
    c("vCompany").onChange = [this] { disconnect(); };
    c("vAdminName").onChange = [this] { disconnect(); };
    c("vAdminPassword").onChange = [this] { disconnect(); };
    c("vUser").onLostFocus = [this] { c("vUser").setText(upper(c("vUser").text())); };
    c("vAdminName").onLostFocus = [this] { c("vAdminName").setText(upper(c("vAdminName").text())); };
    c("vLocFile").onChange = [this] { c("vLocFile").setToolTip(c("vLocFile").text()); };
    c("bLocFile").onClick = [this] {
        skipFailure([&] {
            ui::FileDialog d;
            d.filter = "Navision Financials Localization Files (*.stx)|*.stx|All Files (*.*)|*.*";
            // A dialog that returns no file, or an empty name, leaves the box as it was.
            if (auto file = ui().openFile(d); file && !file->empty()) c("vLocFile").setText(*file);
        });
    };
}

// Returns to the route for an unconnected wizard. While connected, next skips panel 4, so it is
// set back: on panel 3 it goes from 5 to 4, and the hint about connecting shows again.
void Connection::disconnect() {
    if (!connected_) return;
    connected_ = false;
    c("lFrame3_B").setVisible(true);
    panels_.next = panels_.current + 1;
}

void Connection::init(const Variant& globals, const Variant& initList) {
    // Cleared before the boxes are filled, so that a change handler running meanwhile finds
    // nothing to disconnect and leaves panels_ alone.
    connected_ = false;
    companyListLoaded_ = false;
    listProtocol_.clear();
    skipFailure([&] {
        globals_ = globals.deref();
        initList_ = initList.deref();
    });
    auto value = [&](const char* key) { return tableValue(initList_, key); };
    // The values are set in separate skipFailure blocks, so that one that cannot be read does not
    // stop the others.
    skipFailure([&] {
        if (Variant v = value("Server"); present(v)) c("vServerName").setText(v.toText());
    });
    // The default comes first and the saved network may replace it. The comparison is exact:
    // "NETB" selects the second item, while "netb" matches nothing and leaves TCP.
    skipFailure([&] { c("vProtocol").setListIndex(0); });
    skipFailure([&] {
        Variant v = value("Network");
        if (!present(v)) return;
        const auto& items = c("vProtocol").items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == v.toText()) {
                c("vProtocol").setListIndex(static_cast<int>(i));
                break;
            }
    });
    const Variant user = value("User"), password = value("Password");
    skipFailure([&] {
        if (present(user)) c("vUser").setText(upper(user.toText()));
    });
    skipFailure([&] {
        if (present(password)) c("vPassword").setText(password.toText());
    });
    skipFailure([&] {
        if (Variant v = value("LocalizationFile"); present(v)) c("vLocFile").setText(v.toText());
    });
    // The wizard's own settings are used only if both user and password are missing from
    // initList_. If one of them is present, the other is not filled from there, so values from two
    // sources are not mixed.
    if (!present(user) && !present(password)) {
        const Variant settings = tableValue(globals_, "wizardInitList");
        skipFailure([&] { c("vUser").setText(upper(tableValue(settings, "User").toText())); });
        skipFailure([&] { c("vPassword").setText(tableValue(settings, "Password").toText()); });
    }
    connected_ = false;
    panels_ = PanelIndices{};
    show();
}

void Connection::show() {
    skipFailure([&] { form_.bringToFront(panels_.current); });
}

// Before panel 5, or with no file named, there is more to do. On panel 5 the file is read anew,
// and the answer is false once it gives no error and fills each slot of texts_. The call therefore
// has a side effect: it replaces the words that getResultFile writes.
bool Connection::hasNextPanel() {
    if (panels_.current < 5 || c("vLocFile").text().empty()) return true;
    texts_.fill({});
    const std::string e1 = readNoYesWords(), e2 = readDateUnits();
    const bool passes = e1.empty() && e2.empty() &&
                        std::all_of(texts_.begin(), texts_.end(), [](const std::string& t) { return !t.empty(); });
    return !passes;
}

// Moves the indices first, then checks the panel being left and undoes the move if the check or
// the step fails. The return value is 0 either way; a refusal is reported through error().
int32_t Connection::showNextPanel() {
    if (!hasNextPanel()) return 0;
    // Must be taken before forward(), because both the switch and the restore below need the old
    // position.
    const PanelIndices saved = panels_.remember();
    panels_.forward();
    skipFailure([&] {
        // Read before the steps run, since the log paths and messageTail are built from it.
        wizardDir_ = tableValue(globals_, "wizardPath").toText();
    });
    bool ok = true;
    // Builds the message from the label's caption, so an empty vServerName gives "You must specify
    // Server Name".
    auto require = [&](const char* box, const char* label, const char* verb) {
        if (!c(box).text().empty()) return true;
        error(std::string(verb) + c(label).caption());
        return false;
    };
    switch (saved.current) {
    case 0:
        ok = require("vServerName", "lServerName", "You must specify ");
        if (ok) show();
        break;
    case 1:
        ok = require("vUser", "lUser", "You must specify ");
        if (ok) show();
        break;
    case 2:
        // The && keeps the company list from being requested without an administrator name. An
        // empty password is allowed.
        ok = require("vAdminName", "lAdminName", "You must specify ") && companyListStep();
        if (ok) {
            if (connected_) {
                c("lFrame3_B").setVisible(false);
                // Already connected, so the success panel is left out: next goes from 4 to 5.
                panels_.next += 1;
            } else {
                c("lFrame3_B").setVisible(true);
            }
            show();
        }
        break;
    case 3:
        ok = require("vCompany", "lCompany", "You must select ");
        // With a connection in place there is nothing to repeat, and the wizard goes straight to
        // the localization file.
        if (ok && connected_) {
            panels_.current = 5;
            panels_.next = 6;
            show();
        } else if (ok) {
            ok = connectionStep();
            if (ok) show();
        }
        break;
    case 4:
        show();
        break;
    // A valid file has already made hasNextPanel return false above, so this case serves mainly to
    // tell the user what is missing or wrong. There is no frame after 5, hence no show() on
    // success.
    case 5:
        ok = require("vLocFile", "lLocFile", "You must specify ") && localizationNext();
        break;
    default:
        break;
    }
    if (!ok) {
        panels_.restore(saved);
        show();
    }
    return 0;
}

int32_t Connection::showPrevPanel() {
    if (!hasPrevPanel()) return 0;
    panels_.backward();
    if (panels_.current == 3 && connected_) {
        c("lFrame3_B").setVisible(false);
        panels_.next = 5;
    } else if (panels_.current == 4 && connected_) {
        // Going back from panel 5 while connected passes over the success panel. The three values
        // are current, previous and next, so this lands on panel 3 with 2 behind it and 5 ahead.
        c("lFrame3_B").setVisible(false);
        panels_ = {3, 2, 5};
    }
    show();
    return 0;
}

int32_t Connection::showFirstPanel() {
    // Only the position changes; the connection and the loaded company list are kept.
    panels_ = {0, -1, 1};
    show();
    return 0;
}

int32_t Connection::showLastPanel() {
    panels_ = {5, 4, 6};
    show();
    return 0;
}

std::string Connection::logFileName() const {
    return tableValue(tableValue(globals_, "wizardInitList"), "LogFile").toText();
}

std::string Connection::messageTail() const {
    return "For further information see the '" + fileInFolder(wizardDir_, logFileName()) + "' file.";
}

// Settings for the gateway, as "key=value" texts. They use the administrator's account; the name
// and password from panel 1 go into the result text instead. While the company list is being
// fetched no company has been chosen yet, so NFDontOpenCompany=1 takes the place of Company.
std::vector<std::string> Connection::initValues(bool companyList) const {
    return {"Server=" + form_["vServerName"].text(),
            "Network=" + form_["vProtocol"].text(),
            "User=" + form_["vAdminName"].text(),
            "Password=" + form_["vAdminPassword"].text(),
            companyList ? std::string("NFDontOpenCompany=1") : "Company=" + form_["vCompany"].text(),
            "Webusers=8",
            "WriteLogLevel=0",
            "ShowLogLevel=0",
            "ConnectorsCount=1",
            "MaxMem=20000",
            "Timeout=1000",
            "ReconnectInterval=60"};
}

// The name is completed from the argument: "Company" switches lInfoCompany and shpInfoCompany.
void Connection::showNotice(const std::string& which, bool visible) {
    c("lInfo" + which).setVisible(visible);
    c("shpInfo" + which).setVisible(visible);
    // Painted before the blocking calls that follow.
    if (visible) form_.repaint();
}

// Loads the companies into vCompany through a temporary gateway object, and leaves the log manager
// behind in logManager_ for connectionStep. Returns false after reporting the error.
bool Connection::companyListStep() {
    const std::string protocol = c("vProtocol").text();
    // The list is reused only under the protocol it was loaded with. After loading with TCP, a
    // change to NETB makes the flag false and the list is fetched again; changing back to TCP
    // before moving on keeps it.
    companyListLoaded_ = companyListLoaded_ && protocol == listProtocol_;
    listProtocol_ = protocol;
    if (companyListLoaded_) return true;
    const std::string logFile = logFileName();
    if (logFile.empty()) {
        error("Value of 'LogFile' key not found in Wizard.ini file");
        return false;
    }
    showNotice("Company", true);
    auto fail = [&](const std::string& message) {
        showNotice("Company", false);
        error(message);
        return false;
    };
    try {
        const std::vector<std::string> values = initValues(true);
        // The log manager never sees the administrator's password.
        std::vector<std::string> logged;
        // Position 0 limits rfind to the start of the text, so a server or company that merely
        // contains "Password=" is still passed on.
        for (const std::string& v : values)
            if (v.rfind("Password=", 0) != 0) logged.push_back(v);
        Ref<Object> log = guarded([] { return createObject("QApLGM.QApLogManager20"); });
        logManager_ = log;
        Variant flag;
        guarded([&] { return log->call("SetInitValues", {textArray(logged), Variant::byRef(flag)}); });
        if (!flag.toBool()) return fail("Log Manager has not initialized values");
        // Emptied so that the true left by SetInitValues cannot be taken for the success of Init.
        flag = Variant();
        const std::string logInit =
            "Log|" + fileInFolder(wizardDir_, logFile) + ";" + fileInFolder(wizardDir_, "Errors.txt");
        guarded([&] { return log->call("Init", {logInit, Variant(), Variant::byRef(flag)}); });
        if (!flag.toBool()) return fail("Log Manager cannot be initialized");
        service_ = guarded([] { return createObject("NF20Gateway.QApService"); });
        if (!guarded([&] { return service_->call("SetInitValues", {textArray(values)}); }).toBool())
            return fail("Navision Financials Gateway has not initialized values. " + messageTail());
        const std::string listFailed = std::string(kCompanyListFailed) + "\r\n" + kReasons + "\r\n" + messageTail();
        if (!guarded([&] { return service_->call("Init", {"NFConnector|", Variant(log)}); }).toBool())
            return fail(listFailed);
        // Two results come back by reference: the names, and a code that must be 0. A reply
        // without an array adds no names, and the step still succeeds.
        Variant companies, result;
        guarded([&] { return service_->call("GetCompanies", {Variant::byRef(companies), Variant::byRef(result)}); });
        if (result.toI4() != 0) return fail(listFailed);
        ui::Control& list = c("vCompany");
        list.clearItems();
        if (companies.isArray())
            for (const Variant& name : companies.array().elements()) list.addItem(name.toText());
        showNotice("Company", false);
        // The object was needed for the list alone; connectionStep takes the one stored in
        // globals_ or creates a new one.
        service_.reset();
        if (!list.items().empty()) {
            // The first company is the default, and the saved one replaces it if its name matches
            // exactly. A company that no longer exists in the list thus leaves the first selected.
            list.setListIndex(0);
            const Variant wanted = tableValue(initList_, "Company");
            if (present(wanted) && !wanted.toText().empty()) {
                const auto& items = list.items();
                auto it = std::find(items.begin(), items.end(), wanted.toText());
                if (it != items.end()) list.setListIndex(static_cast<int>(it - items.begin()));
            }
            list.setToolTip(list.text());
        }
        // Set last, so a failure on the way leaves the flag false and the next attempt loads the
        // list again.
        companyListLoaded_ = true;
        return true;
    } catch (const StepFailed& e) {
        service_.reset();
        return fail(e.message);
    }
}

// Connects with the chosen company, proves the connection by a read and stores the service in
// globals_. Needs the log manager from companyListStep and fails with the general message if there
// is none.
bool Connection::connectionStep() {
    const std::string logFile = logFileName();
    if (logFile.empty()) {
        error("Value of 'LogFile' key not found in Wizard.ini file");
        return false;
    }
    showNotice("Connect", true);
    auto fail = [&](const std::string& message) {
        showNotice("Connect", false);
        error(message);
        return false;
    };
    const std::string failed = std::string(kConnectionFailed) + "\r\n" + kReasons + "\r\n" + messageTail();
    try {
        // After an edit has disconnected the wizard, the service stored earlier is taken again and
        // given the new values, rather than creating a second one.
        const Variant stored = tableValue(globals_, "NFConnector");
        Ref<Object> service = stored.isObject() ? stored.toObject()
                                                : guarded([] { return createObject("NF20Gateway.QApService"); });
        service_ = service;
        if (!guarded([&] { return service->call("SetInitValues", {textArray(initValues(false))}); }).toBool())
            return fail("Navision Financials Gateway has not initialized values. " + messageTail());
        if (!logManager_) return fail(failed);
        if (!guarded([&] { return service->call("Init", {"NFConnector|", Variant(logManager_)}); }).toBool())
            return fail(failed);
        // A successful Init is not enough: a record is read as a test, and ret decides. The data
        // in result is not used.
        Variant result, ret;
        guarded([&] {
            return service->call("GetRecordCols", {8, Variant(), makeArray({Variant(int16_t{1})}), "-",
                                                   Variant::byRef(result), Variant(), Variant::byRef(ret)});
        });
        if (ret.toI4() != 0) return fail(failed);
        guarded([&] { return objectOf(globals_, "add").call("add", {"NFConnector", Variant(service)}); });
        // Set after the service has been stored, so if add raises, the step ends unconnected.
        connected_ = true;
        showNotice("Connect", false);
        return true;
    } catch (const StepFailed& e) {
        return fail(e.message);
    }
}

// Returns the error text, empty on success. If the entry does not give its two values, the slots
// stay untouched; both callers clear texts_ beforehand, so a missing word shows up as an empty
// slot and not as one from an earlier file.
std::string Connection::readNoYesWords() {
    std::string e;
    const std::string entry = readStxEntry(c("vLocFile").text(), kNoYesKey, e);
    if (auto v = stxValues(entry, 2); !v.empty()) {
        texts_[NaviNo] = v[0];
        texts_[NaviYes] = v[1];
    }
    return e;
}

std::string Connection::readDateUnits() {
    std::string e;
    const std::string entry = readStxEntry(c("vLocFile").text(), kDateUnitsKey, e);
    if (auto v = stxValues(entry, 7); !v.empty())
        for (size_t i = 0; i < 7; ++i) texts_[Current + i] = v[i];
    return e;
}

bool Connection::localizationNext() {
    texts_.fill({});
    // Stops at the first reader that reports an error, so the user sees one message. A file that
    // can be read but lacks a word gets through here and is refused by the check for empty slots
    // below.
    for (auto read : {&Connection::readNoYesWords, &Connection::readDateUnits}) {
        const std::string e = (this->*read)();
        if (!e.empty()) {
            error(e);
            return false;
        }
    }
    if (std::any_of(texts_.begin(), texts_.end(), [](const std::string& t) { return t.empty(); })) {
        error("Specified file '" + c("vLocFile").text() + "' has not valid format");
        return false;
    }
    return true;
}

// Writes the two ini sections from texts_ and the boxes. The words must have been read before, by
// hasNextPanel or localizationNext; an empty slot gives a line such as "Day=" with no value. User
// and Password are those of panel 1, not the administrator's.
int32_t Connection::getResultFile(InOut<Variant> resultFile) {
    std::string text;
    resultFile = Variant(text);
    auto line = [&](const std::string& s) {
        text += s;
        text += "\r\n";
    };
    try {
        line("[Date Calculation]");
        line("Current=" + texts_[Current]);
        line("Day=" + texts_[Day]);
        line("WeekDay=" + texts_[WeekDay]);
        line("Week=" + texts_[Week]);
        line("Month=" + texts_[Month]);
        line("Quarter=" + texts_[Quarter]);
        line("Year=" + texts_[Year]);
        line("");
        line("[ISCNav]");
        line("Server=" + c("vServerName").text());
        line("Network=" + c("vProtocol").text());
        line("User=" + c("vUser").text());
        line("Password=" + c("vPassword").text());
        line("Company=" + c("vCompany").text());
        line("LocalizationFile=" + c("vLocFile").text());
        line("NaviNo=" + texts_[NaviNo]);
        line("NaviYes=" + texts_[NaviYes]);
    } catch (const std::exception&) {
        // On failure the caller gets the lines composed so far, together with the code 5.
        resultFile = Variant(text);
        return 5;
    }
    resultFile = Variant(std::move(text));
    return 0;
}

// Reads the boxes at the time of the call, so later edits need a new call. The first element is a
// heading, the others are "key=value" lines.
Variant Connection::getWorkDescriptions() {
    // The summary is shown on screen: the password is not.
    return makeArray({Variant(std::string("[Navision Financials Settings]")),
                      Variant("Server=" + c("vServerName").text()), Variant("Network=" + c("vProtocol").text()),
                      Variant("User=" + c("vUser").text()), Variant(std::string("Password=***")),
                      Variant("Company=" + c("vCompany").text()), Variant("LocalizationFile=" + c("vLocFile").text())});
}

// Drops the references this object holds. The entry NFConnector is not removed from the shared
// table, so the service lives on as long as that table keeps it.
void Connection::kill() {
    globals_ = Variant();
    initList_ = Variant();
    service_.reset();
    logManager_.reset();
}

}  // namespace quellon::wizard
