/*
 * Carries the state and services that the HTML-tag components build on. initNames takes the
 * session and the managers out of the globals table, and event sending and caption lookup depend
 * on the session found there, so it has to run first. User and receiver are kept as names and
 * turned into components by asking the session, at linking or when a setter changes the name.
 * Access checks then ask the linked user component. releaseLinks ends the cycle, after which calls
 * through the session fail.
 */
#include "components/basic/component.h"

#include "lib/ihttp.h"
#include "lib/iqapmessage.h"
#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/helpers/name_split.h"

using quellon::Variant;
namespace text = quellon::text;

TComponent::TComponent(std::string className) : className_(std::move(className)) {
    // The own reference keeps the component alive while the session drives it;
    // RELEASE_COMPONENT gives it up.
    self_ = quellon::Ref<quellon::Object>(this);
    traceCall(className_ + ".initialize");
}

TComponent::~TComponent() { traceCall(className_ + ".destroy"); }

// Not virtual: a class with its own version hides this one and has to name that version in its own
// table.
void TComponent::onHTMLTagInit(const std::string&, const Variant&) {}

void TComponent::onHTMLTag(const std::string&, const Variant&, quellon::InOut<std::string>) {}

std::string TComponent::getResponseRepeat(const std::string&) {
    // A class that draws its repeats apart overrides this (the build makes an
    // own member of that name say so); not through the id, which a table that
    // takes this member from here binds to this same function.
    throw quellon::AutomationError(quellon::DISP_E_UNKNOWNNAME,
                                   "Object " + typeName() + " draws every repeat alike: no member getResponseRepeat");
}

// Only stores and looks up; no component is linked here, because the user and receiver names are
// not part of the globals.
void TComponent::initNames(const Variant& globals, const std::string& name) {
    name_ = name;
    std::tie(shortName_, templatePart_) = splitName(name);
    globals_ = globals;
    logManager_ = tableValue(globals_, "logManager");
    textManager_ = tableValue(globals_, "textManager");
    templateManager_ = tableValue(globals_, "templateManager");
    session_.set(tableValue(globals_, "session"));
}

// Empty and Null both read as empty text, so callers cannot tell such a parameter from one written
// as empty.
std::string TComponent::textParam(const Variant& params, std::string_view key) {
    const Variant v = tableValue(params, key);
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

// Only the word false, in any case, switches the flag off; empty text, 0 or no leave it on.
bool TComponent::flagDefaultTrue(const Variant& params, std::string_view key) {
    return !text::iequals(textParam(params, key), "false");
}

// Only the word true, in any case, switches the flag on; 1 or yes leave it off.
bool TComponent::flagDefaultFalse(const Variant& params, std::string_view key) {
    return text::iequals(textParam(params, key), "true");
}

// The fallback of -1 is a level that every user level from -1 upwards reaches, so an unset limit
// does not shut such users out.
int32_t TComponent::levelParam(const Variant& params, std::string_view key) { return numberParam(params, key, -1); }

// The whole text must be an integer that fits 32 bits: 12 and +5 are read, while 12px, a leading
// space or an overflow gives the fallback.
int32_t TComponent::numberParam(const Variant& params, std::string_view key, int32_t fallback) {
    return parseInteger(textParam(params, key)).value_or(fallback);
}

// Converts the value itself rather than its text; an automation error in the lookup or the
// conversion counts as no repeats, and other exceptions pass through.
int32_t TComponent::repeatCountParam(const Variant& params) {
    try {
        return tableValue(params, "repeatCount").toI4();
    } catch (const quellon::AutomationError&) {
        return 0;
    }
}

// Every component reads every message it gets.
int32_t TComponent::messageId(const Variant& mess) const {
    return quellon::linkOf<IQApMessage>(mess, "processMessage")->id();
}

// Valid only for a message whose data is the HTTP request, so callers check the message id first.
Variant TComponent::postedFields(const Variant& mess) const {
    const Variant request = quellon::linkOf<IQApMessage>(mess, "processMessage")->data();
    return quellon::linkOf<IHTTPRequest>(request, "PROCESS_FORM")->item(IHTTPRequest::ContentFields);
}

// The level is asked anew at each call, so a change in the user component counts at once. With a
// user at level 2, limits of 2 and -1 pass and 3 is refused.
bool TComponent::levelAllows(int32_t level) { return !userComp_ || userComp_->accessLevel() >= level; }

bool TComponent::visible() { return visible_ && levelAllows(visibleAccessLevel_); }

quellon::Object& TComponent::session() { return quellon::objectOf(session_.variant(), "session"); }

void TComponent::setMessageReceiver(const std::string& receiver) {
    messageReceiver_ = receiver;
    receiverComp_ = session().call("getComponent", {messageReceiver_});
}

// Needs the session, so it can only follow initNames; a class's init writes user_ directly and
// leaves the lookup to INIT_LINKS.
void TComponent::setUser(const std::string& user) {
    user_ = user;
    linkUser(user_);
}

void TComponent::linkUser(const std::string& name) { userComp_.set(session().call("getComponent", {name})); }

void TComponent::linkUserAndReceiver() {
    linkUser(user_);
    receiverComp_ = session().call("getComponent", {messageReceiver_});
}

// Addresses the receiver by name, not through receiverComp_, so an event does not depend on that
// link being set. self_ goes along as the sender, which is one reason not to send after
// releaseLinks.
void TComponent::sendEvent(int32_t id, const Variant& data) {
    if (messageReceiver_.empty()) return;
    session().call("sendMessage", {id, self_, messageReceiver_, msg::RECEIVER_ONLY, data});
}

std::string TComponent::sessionText(const std::string& key) {
    if (!session_) session();  // fails as every call without a session fails
    return session_->getText(key);
}

std::string TComponent::repeatTextFromReceiver() {
    try {
        return quellon::objectOf(receiverComp_).call("onGetResponseRepeat", {self_}).toText();
    } catch (const std::exception&) {
        return {};
    }
}

// Untranslated text a<b stays as it is when own and becomes a&lt;b otherwise. With translate set,
// a text that the text manager really replaced is written as markup, even if the key was not the
// template's own.
std::string TComponent::shownText(const std::string& t, bool translate, bool own) {
    if (!translate) return own ? t : text::escapeHtml(t);
    std::string shown = sessionText(t);
    // The text manager answers an unknown key with the key itself.
    return !own && shown == t ? text::escapeHtml(shown) : shown;
}

std::string TComponent::fieldName(const std::string& index) const {
    std::string f;
    appendFieldName(f, index);
    return f;
}

// Short name qty with index 3 gives qty#3, the form that collectFieldKeys looks for in a post. The
// index is escaped because it can come from a posted key.
void TComponent::appendFieldName(std::string& out, const std::string& index) const {
    out += shortName_;
    if (!index.empty()) {
        out += '#';
        text::appendEscapedHtml(out, index);
    }
}

// The variant may hold no object or a null one, so both are tested; a bad list position therefore
// does not turn into a failure when there is no log manager.
void TComponent::writeLog(int32_t level, const std::string& source, const std::string& text) {
    if (!logManager_.isObject() || !logManager_.object()) return;
    logManager_.object()->call("WriteLogLine", {level, source, 0, text});
}

namespace {
std::string outOfBounds(int32_t index, size_t size) {
    return "index (" + std::to_string(index) + ") out of bounds [1," + std::to_string(size);
}
}  // namespace

// The test below 1 comes before the cast, which would turn a negative index into a huge one. With
// three entries, 1 to 3 are valid and 3 reads element 2; 0 and 4 are logged and give empty text.
std::string TComponent::listEntry(const std::vector<std::string>& list, int32_t index, const std::string& source) {
    if (index < 1 || static_cast<size_t>(index) > list.size()) {
        writeLog(3, source, outOfBounds(index, list.size()));
        return {};
    }
    return list[static_cast<size_t>(index - 1)];
}

// Never grows the list; its length is the business of the class that owns it.
void TComponent::setListEntry(std::vector<std::string>& list, int32_t index, const std::string& value,
                              const std::string& source) {
    if (index < 1 || static_cast<size_t>(index) > list.size()) {
        writeLog(3, source, outOfBounds(index, list.size()));
        return;
    }
    list[static_cast<size_t>(index - 1)] = value;
}

// The self reference keeps the object alive until this runs. Names and flags stay, but with the
// user link gone levelAllows answers true for any level.
void TComponent::releaseLinks() {
    globals_ = Variant();
    logManager_ = Variant();
    textManager_ = Variant();
    templateManager_ = Variant();
    session_.reset();
    userComp_.reset();
    receiverComp_ = Variant();
    // Last: this may be the final reference but one, and the caller still holds that one.
    self_ = Variant();
}
