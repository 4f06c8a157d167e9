/*
 * Ties a browse or detail to the key set it follows and decides when its records must be read
 * again. initSource stores names and parameters, and linkSource later turns the names into
 * components. A new key set, command or parameter raises reload_, and refresh() then calls the
 * derived class's load().
 */
#include "components/data/data_source.h"

#include "platform/automation/factory.h"

using quellon::Variant;

TDataSource::TDataSource(std::string className) : TDataComponent(std::move(className)) {
    params_ = newTable();
    calcTable_ = quellon::createObject("QApLib.FTable");
}

void TDataSource::initSource(const Variant& globals, const std::string& name, const Variant& params,
                             bool withStyleFormatter) {
    initData(globals, name);
    blob_ = tableValue(globals_, "blob");
    messageReceiver_ = textParam(params, "messageReceiver");
    visible_ = flagDefaultTrue(params, "visible");
    repeatCount_ = tableValue(params, "repeatCount").toI4();
    if (withStyleFormatter) styleFormatterName_ = textParam(params, "styleFormatter");
    user_ = textParam(params, "user");
    noDataPanelName_ = textParam(params, "noDataPanel");
    commandName_ = textParam(params, "commandName");
    keysetName_ = textParam(params, "keyset");
    moduleHost_ = session().get("isconn");
    position_ = 0;
}

bool TDataSource::visible() {
    bool answer = visible_;
    if (assigned(keyset_)) {
        // With a reload pending, what is loaded is out of date, so the key set is asked instead of
        // hasData(). Without a key set, visible_ alone decides.
        if (reload_) answer = visible_ && !keyset_.object()->call("isEmpty").toBool();
        else answer = visible_ && hasData();
    }
    // A source hidden by its own flag leaves the panel as it is, so hiding it does not bring the
    // panel up.
    if (visible_ && assigned(noDataPanel_)) noDataPanel_.object()->put("visible", !answer);
    return answer;
}

void TDataSource::setKeyset(const std::string& name) {
    Variant found = componentNamed(name);
    // An unknown name changes nothing: the former key set and its name stay.
    if (!assigned(found)) return;
    keysetName_ = name;
    keyset_ = found;
    keyset_.object()->call("registerViewer", {self_});
    reload_ = true;
}

void TDataSource::setCommandName(const std::string& name) {
    commandName_ = name;
    reload_ = true;
}

void TDataSource::addCommandParam(const std::string& name, const Variant& value) {
    tableAdd(params_, name, value);
    reload_ = true;
}

void TDataSource::removeCommandParam(const std::string& name) {
    quellon::objectOf(params_, "deleteValueByKey").call("deleteValueByKey", {name});
    reload_ = true;
}

void TDataSource::setNoDataPanel(const std::string& name) {
    noDataPanelName_ = name;
    if (!noDataPanelName_.empty()) noDataPanel_ = componentNamed(noDataPanelName_);
}

void TDataSource::linkSource() {
    if (!keysetName_.empty()) setKeyset(keysetName_);
    if (!noDataPanelName_.empty()) noDataPanel_ = componentNamed(noDataPanelName_);
}

void TDataSource::showNoDataPanel() {
    if (assigned(noDataPanel_)) noDataPanel_.object()->put("visible", !hasData());
}

void TDataSource::refresh() {
    if (assigned(keyset_)) {
        const char* member = positionMember();
        // A position other than the one last read, say 2 against a position_ of 1, means other
        // records.
        if (!(keyset_.object()->get(member) == Variant(position_))) reload_ = true;
    } else if (position_ > 0) {
        reload_ = true;
    }
    // Having nothing loaded is reason enough to read, so a load that brought nothing is tried
    // again at the next refresh.
    if (!hasData() || reload_) load();
    showNoDataPanel();
}

Variant TDataSource::callModuleHost(const Variant& fields) {
    return quellon::objectOf(moduleHost_, "makeCalcResultSet").call("makeCalcResultSet", {commandName_, params_, calcTable_, fields});
}

void TDataSource::unread(const std::exception& e) {
    try {
        sendEvent(datamsg::DATA_UNREAD, quellon::failureCode(e));
    } catch (const std::exception& told) {
        // Telling the receiver may itself fail; that second failure is logged here so that it does
        // not escape to the caller.
        writeLog(3, className_ + ".unread", " [Error message: " + messageOf(told) + "]");
    }
}

void TDataSource::releaseSource() {
    initList_ = Variant();
    blob_ = Variant();
    moduleHost_ = Variant();
    params_ = Variant();
    calcTable_ = Variant();
    keyset_ = Variant();
    noDataPanel_ = Variant();
    releaseLinks();
}
