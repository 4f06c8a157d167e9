/*
 * Logs a user in by running a configured command on the module host and reading the first row of
 * its answer. login passes the name and password in the parameter table, and readAnswer pairs the
 * columns of that row with the names in fields_ to fill the attributes and find the access level.
 * The receiver is then told the level. commandName, commandFields and accessLevelKey therefore
 * have to be set before login is called.
 */
#include "components/basic/cuser.h"

#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;

const quellon::ClassInfo& TCUser::staticClassInfo() {
    using T = TCUser;
    // Numbers tie a get to its put, and need not follow the order of the list. visible reads
    // through this class's own override but is written by the inherited setter.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CUser", "{2FCB7C0D-0905-11D3-AE96-006008BDC1E8}", "TCUser")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, &T::setMessageReceiver)
            .get("commandName", 4, &T::commandName)
            .put("commandName", 4, &T::setCommandName)
            .outMethod("login", 7, &T::login)
            .method("logout", 10, &T::logout)
            .get("attributes", 11, &T::attributes)
            .get("accessLevel", 12, &T::accessLevel)
            .get("commandParameters", 13, &T::commandParameters)
            .put("commandParameters", 13, &T::setCommandParameters)
            .get("commandCalcTable", 14, &T::commandCalcTable)
            .put("commandCalcTable", 14, &T::setCommandCalcTable)
            .get("commandFields", 15, &T::commandFields)
            .put("commandFields", 15, &T::setCommandFields)
            .get("accessLevelKey", 16, &T::accessLevelKey)
            .put("accessLevelKey", 16, &T::setAccessLevelKey)
            .get("visible", 17, &T::visible)
            .put("visible", 17, inherited<T>(&T::setVisible))
            .get("repeatCount", 18, inherited<T>(&T::repeatCount))
            .put("repeatCount", 18, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 19, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 19, inherited<T>(&T::setRepeatIndex));
    return info;
}

// The tables exist from construction on, so login can add to them without any setter having been
// called; fields_ starts empty.
TCUser::TCUser()
    : TComponent("TCUser"),
      parameters_(newTable()),
      calcTable_(quellon::createObject("QApLib.FTable")),
      attributes_(newTable()) {}

void TCUser::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    // Reads globals_, so it comes after initNames, which is handed the globals.
    initList_ = tableValue(globals_, "initList");
    messageReceiver_ = textParam(params, "messageReceiver");
    commandName_ = textParam(params, "commandName");
    moduleHost_ = session().get("isconn");
    visible_ = flagDefaultTrue(params, "visible");
}

// Release is the one message acted on; it gives up the references to the host, the tables and the
// init values.
void TCUser::processMessage(const Variant& mess) {
    if (messageId(mess) != msg::RELEASE_COMPONENT) return;
    initList_ = Variant();
    moduleHost_ = Variant();
    parameters_ = Variant();
    calcTable_ = Variant();
    fields_ = Variant();
    attributes_ = Variant();
    releaseLinks();
}

void TCUser::log(const std::string& source, const std::string& text) {
    quellon::objectOf(logManager_, "WriteLogLine").call("WriteLogLine", {3, source, 0, text});
}

// Sends whatever accessLevel_ holds at the moment, so callers set it first. Without a receiver
// nothing is sent.
void TCUser::announceLevel() {
    if (messageReceiver_.empty()) return;
    session().call("sendMessage", {compmsg::ACCESS_LEVEL_CHANGED, self_, messageReceiver_, msg::ALL_BELOW, accessLevel_});
}

bool TCUser::login(const std::string& loginName, const std::string& password) {
    // Set before anything can fail: if the command throws or its answer is unusable, the old
    // user's level is already gone.
    accessLevel_ = -1;
    // Whatever this login comes to, the previous user's attributes must not
    // outlive it.
    quellon::objectOf(attributes_, "attributes").call("clear");
    tableAdd(parameters_, "loginname", loginName);
    tableAdd(parameters_, "password", password);
    Variant answer;
    try {
        answer = quellon::objectOf(moduleHost_, "isconn")
                     .call("makeCalcResultSet", {commandName_, parameters_, calcTable_, fields_});
    } catch (...) {
        // Removes the password on the failing path too, then lets the same exception go on to the
        // caller; no level is announced in that case.
        forgetPassword();
        throw;
    }
    forgetPassword();
    // The checks run left to right, so readAnswer gets nothing but a two-dimensional array, whose
    // second dimension it relies on.
    bool result = answer.isArray() && answer.array().dims() == 2 && readAnswer(answer);
    // Also done when the login failed, because the level has dropped to -1 and the receiver must
    // learn of it.
    announceLevel();
    return result;
}

void TCUser::forgetPassword() {
    // The password is needed for the one command and must not stay in the session.
    quellon::objectOf(parameters_, "commandParameters").call("deleteValueByKey", {"password"});
}

// Returns false if the field list is unusable. Each of its log calls has its own number in the
// source, which leads back to the check that failed.
bool TCUser::readAnswer(const Variant& answer) {
    const std::string message = "The attribute \"commandFields\" must be one-dimensional array.";
    if (!fields_.isArray()) {
        log("CUser.login.3", message);
        return false;
    }
    const SafeArray& names = fields_.array();
    if (names.dims() != 1) {
        log("CUser.login.2", message);
        return false;
    }
    const SafeArray& rows = answer.array();
    const int32_t r = rows.lbound(1);
    // Names and columns are walked side by side from their own lower bounds. With names 0 to 2 and
    // columns 1 to 3, name 0 gets column 1 and name 2 gets column 3.
    int32_t c = rows.lbound(2);
    for (int32_t i = names.lbound(1); i <= names.ubound(1); ++i, ++c) {
        // More names than columns: the rest is logged and skipped, the attributes read so far stay
        // and the result is still true.
        if (c > rows.ubound(2)) {
            log("CUser.login.4", "Internal error.");
            break;
        }
        std::string field = names.at(i).toText();
        const Variant& value = rows.at(r, c);
        tableAdd(attributes_, field, value);
        // Compared without regard to case, so the key "level" finds a column "LEVEL". If no name
        // matches, the level stays at the -1 that login set.
        if (quellon::text::iequals(field, accessLevelKey_)) {
            try {
                accessLevel_ = value.toI4();
            } catch (const quellon::AutomationError&) {
                // A value that can't be converted gives level 0, not -1, and the login goes on.
                accessLevel_ = 0;
                log("CUser.login.1",
                    "Type of field \"access level\" must be \"Integer\". [accessLevelKey: " + accessLevelKey_ + "]");
            }
        }
    }
    return true;
}

// Level and attributes are reset before the announcement, so a receiver that looks at them in
// response finds no trace of the user.
void TCUser::logout() {
    accessLevel_ = -1;
    quellon::objectOf(attributes_, "attributes").call("clear");
    announceLevel();
}
