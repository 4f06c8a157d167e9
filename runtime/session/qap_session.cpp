#include "runtime/session/qap_session.h"

#include <algorithm>

#include "lib/acting_request.h"
#include "lib/ihttp.h"
#include "lib/renewal_answer.h"
#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "runtime/session/helpers/session_renewal.h"
#include "runtime/session/shared_init_lists.h"
#include "platform/text/casefold.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {
constexpr const char* renewedLine = "Unable to get session response. The session ID was renewed.";
}

const quellon::ClassInfo& TQApSession::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TQApSession>("QAp.QApSession", "{664DDBC8-9A58-4040-AAC7-66846FFA3D54}", "TQApSession")
            .outMethod("GetResponse", 1, &TQApSession::getResponseByName)
            .outMethod("GetSessionID", 4, &TQApSession::GetSessionID)
            .outMethod("GetActiveTime", 6, &TQApSession::GetActiveTime)
            .outMethod("SetIID", 7, &TQApSession::SetIID)
            .outMethod("Quit", 8, &TQApSession::Quit)
            .outMethod("SetAccess", 9, &TQApSession::SetAccess)
            .outMethod("SetInUseImpuls", 12, &TQApSession::SetInUseImpuls)
            .outMethod("GetSessionUse", 13, &TQApSession::GetSessionUse)
            .outMethod("SetSessionID", 2, &TQApSession::SetSessionID)
            .outMethod("SetGlobalObjects", 3, &TQApSession::SetGlobalObjects)
            .outMethod("GetState", 5, &TQApSession::GetState)
            .outMethod("SetState", 10, &TQApSession::SetState)
            .outMethod("KillGlobalObjects", 11, &TQApSession::KillGlobalObjects)
            .outMethod("SetInitValues", 14, &TQApSession::SetInitValues)
            .outMethod("referencesCount", 15, &TQApSession::referencesCount)
            .outMethod("getSessionArchitecture", 16, &TQApSession::getSessionArchitecture)
            .outMethod("CreateObject", 17, &TQApSession::CreateObject)
            .outMethod("ResponseSent", 18, &TQApSession::ResponseSent);
    return info;
}

quellon::Object& TQApSession::inner(const char* forWhat) { return quellon::objectOf(inner_, forWhat); }

void TQApSession::innerLog(int32_t level, const std::string& source, const std::string& text) {
    if (!inner_.isObject() || !inner_.object()) return;
    try {
        inner_.object()->call("writeLogLine", {level, source, 0, text});
    } catch (const std::exception&) {
    }
}

bool TQApSession::getResponseByName(const Variant& request, quellon::InOut<Variant> response, quellon::Out<std::string> sid,
                                    quellon::Out<int16_t> error, int16_t access) {
    std::string s = sid.variant().deref().isText() ? sid.variant().deref().text() : std::string();
    Variant resp = response.value();
    int16_t renewed = 0;
    bool ok = respond(request, resp, s, access, renewed);
    if (renewed) error = renewed;
    sid = s;
    response = std::move(resp);
    return ok;
}

bool TQApSession::GetResponse(const Variant& request, Variant& response, std::string& sid, int16_t access) {
    int16_t renewed = 0;
    return respond(request, response, sid, access, renewed);
}

bool TQApSession::postsLogin(const Variant& request) const {
    if (loginPostField_.empty()) return false;
    try {
        const Variant& r = request.deref();
        if (!r.isArray() || r.array().ubound() < IHTTPRequest::ContentFields) return false;
        const Variant& fields = r.array().at(IHTTPRequest::ContentFields).deref();
        return fields.isObject() && fields.object() &&
               !fields.object()->call("getValueByKey", {loginPostField_}).isEmpty();
    } catch (const std::exception&) {
        return false;  // a request without a readable field table posts nothing
    }
}

int16_t TQApSession::renewedSince(const Variant& request, const std::string& sid, bool& servedBare) {
    servedBare = false;
    bool former;
    {
        std::lock_guard idLock(idLock_);
        former = !sid.empty() && std::find(formerIds_.begin(), formerIds_.end(), sid) != formerIds_.end();
    }
    const bool first = std::exchange(firstRequest_, false);
    if (former) {
        // A request that waited behind the login or logout that renewed its ID. The application's login post
        // is served once more, in a new session, where only the right password logs anyone in; any other is
        // asked again under the browser's new ID: served here, it would take a cookie that replaces the
        // login's. The log says so once per renewal, however many posts meet it.
        if (std::exchange(toldFormer_, sid) != sid) innerLog(2, "TQApSession.GetResponse", renewedLine);
        return postsLogin(request) ? sidRenewedServeAgain : sidRenewedSince;
    }
    // A request that reached the server after the login that renewed its ID: the server made this session
    // for it, and ends it once it is answered.
    if (!first || postsLogin(request)) return 0;
    const int32_t made = madeForRenewedId();
    if (made == 0) return 0;
    if (made == 1) innerLog(2, "TQApSession.GetResponse", renewedLine);
    // The answer that carries the new ID goes out first, so that the browser asks again with it.
    awaitRenewedAnswer();
    // A page asked for (a link followed, a reload) is served here, but without a cookie: its browser may
    // never get the login's answer, and asked again it would come by that ID again; the login's cookie
    // stays the browser's. Anything that acts is asked again under the new ID.
    servedBare = !acts(request);
    return sidRenewedSince;
}

bool TQApSession::acts(const Variant& request) {
    const Variant& r = request.deref();
    if (!r.isArray() || r.array().ubound() < IHTTPRequest::Method) return false;
    const Variant& length = r.array().at(IHTTPRequest::ContentLength).deref();
    const int32_t bodyBytes = length.isNumeric() ? std::max(length.toI4(), 0) : 0;
    return ActingRequest(r.array().at(IHTTPRequest::Method).deref().toText(), static_cast<size_t>(bodyBytes));
}

Variant TQApSession::keeper() {
    try {
        return quellon::objectOf(globals_, "GetResponse").call("getValueByKey", {sessionKeeperName});
    } catch (const std::exception&) {
        return {};
    }
}

int32_t TQApSession::madeForRenewedId() {
    const Variant k = keeper();
    if (!k.isObject() || !k.object()) return 0;  // a session without a keeper was made by no application server
    try {
        return k.object()->call("endMadeForRenewedId").toI4();
    } catch (const std::exception&) {
        return 0;
    }
}

void TQApSession::awaitRenewedAnswer() {
    const Variant k = keeper();
    if (!k.isObject() || !k.object()) return;
    try {
        k.object()->call("awaitRenewedAnswer");
    } catch (const std::exception&) {
        // the application has stopped: nobody answers
    }
}

bool TQApSession::ResponseSent() {
    if (answerPending_.exchange(false)) tellAnswered();
    return true;
}

void TQApSession::keepAnswer(const Variant& response, const std::string& sid) {
    // Its cookies go out with the 303; the page alone waits for the GET.
    Variant page = response;
    if (page.isArray() && page.array().ubound() >= IHTTPResponse::Cookies)
        page.mutableArray().at(IHTTPResponse::Cookies) = Variant();
    kept_ = KeptAnswer{RenewalAnswerMark(sid), std::move(page), quellon::os::steadyNow()};
}

bool TQApSession::takeKeptAnswer(const Variant& request, Variant& response) {
    if (!kept_) return false;
    if (quellon::os::steadyNow() - kept_->at > keptAnswerWindow) {
        kept_.reset();
        return false;
    }
    if (acts(request)) return false;
    std::string mark;
    try {
        const Variant& r = request.deref();
        const Variant& query = r.array().at(IHTTPRequest::QueryFields).deref();
        if (query.isObject() && query.object()) mark = query.object()->call("getValueByKey", {renewalAnswerField}).toText();
    } catch (const std::exception&) {
        return false;  // a request without a readable query names no answer
    }
    if (mark != kept_->mark) return false;
    response = std::move(kept_->response);
    kept_.reset();
    return true;
}

void TQApSession::tellAnswered() {
    const Variant k = keeper();
    if (!k.isObject() || !k.object()) return;
    try {
        k.object()->call("answered");
    } catch (const std::exception&) {
        // the application has stopped: nobody waits
    }
}

bool TQApSession::respond(const Variant& request, Variant& response, std::string& sid, int16_t access, int16_t& renewed) {
    std::lock_guard lock(requestLock_);
    // Such a request reaches nothing of the session and keeps the ID it came by. Any other incoming
    // value says nothing: sid is the answer's.
    bool servedBare = false;
    renewed = renewedSince(request, sid, servedBare);
    if (renewed && !servedBare) return false;
    // A request under the ID of now: its browser has the answer that carried it.
    ResponseSent();
    sid = GetSessionID();
    if (!wholeSession_ && (access == 1 || access == 3)) access = 4;
    if (!access_) {
        innerLog(3, "TQApSession.GetResponse", "Unable to get session response. Access denied.");
        return false;
    }
    const std::string before = sid;
    try {
        if (!renewed && takeKeptAnswer(request, response)) {
            activeTime_ = quellon::os::timeOfDay();
            useCounter_ = 0;
            return true;
        }
        Ref<quellon::Object> req = quellon::createObject("QApLib.HTTPRequest");
        req->put("data", request);
        Ref<quellon::Object> resp = quellon::createObject("QApLib.HTTPResponse");
        resp->put("data", response);
        Variant respVar = resp;
        inner("GetResponse").call("onRequest", {Variant(req), Variant::byRef(respVar), int32_t{access}});
        response = resp->get("data");
        sid = GetSessionID();
        activeTime_ = quellon::os::timeOfDay();
        useCounter_ = 0;
        if (sid != before) {
            // A login or logout renewed the ID: those asked to wait for its answer go once it is out. A
            // post's answer goes as a 303 to a GET of the page it drew, so no post stays in the history.
            answerPending_ = true;
            if (acts(request)) {
                keepAnswer(response, sid);
                renewed = sidRenewedSeeOther;
            }
        }
        return true;
    } catch (const std::exception& e) {
        innerLog(3, "TQApSession.GetResponse", std::string("Unable to get session response.\r\nException: ") + e.what());
        // No answer goes out with the new ID: nobody waits for one.
        if (GetSessionID() != before) tellAnswered();
        return false;
    }
}

bool TQApSession::SetIID(int16_t iid) {
    if (iid_ == -1) iid_ = iid;
    return true;
}

bool TQApSession::Quit() {
    // A session that makes room for another may be serving a request: it goes once that is answered.
    std::lock_guard lock(requestLock_);
    if (inner_.isObject() && inner_.object()) {
        // No reference of its own: the inner session counts its holders in KillGlobalObjects.
        quellon::Object& in = *inner_.object();
        try {
            in.call("kill");
        } catch (const std::exception&) {
        }
        try {
            in.call("KillGlobalObjects");
        } catch (const std::exception&) {
        }
    }
    globals_ = Variant();
    initList_ = Variant();
    inner_ = Variant();
    return true;
}

bool TQApSession::SetAccess(bool access) {
    access_ = access;
    return true;
}

bool TQApSession::SetInUseImpuls() {
    ++useCounter_;
    return true;
}

std::string TQApSession::GetSessionID() const {
    std::lock_guard lock(idLock_);
    return sessionId_;
}

bool TQApSession::SetSessionID(const std::string& sid) {
    std::lock_guard lock(idLock_);
    if (sid == sessionId_) return true;
    if (!sessionId_.empty()) {
        std::move_backward(formerIds_.begin(), formerIds_.end() - 1, formerIds_.end());
        formerIds_.front() = std::move(sessionId_);
    }
    sessionId_ = sid;
    return true;
}

bool TQApSession::GetState(quellon::Out<std::string> state) const {
    state = state_;
    return true;
}

bool TQApSession::SetState(const std::string& state) {
    if (state != state_) state_ = state;
    return true;
}

bool TQApSession::KillGlobalObjects() {
    globals_ = Variant();
    return true;
}

bool TQApSession::SetGlobalObjects(const Variant& globalObjects) {
    Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    globals_ = table;
    if (!globalObjects.isArray() || globalObjects.array().dims() != 2) return false;
    try {
        const SafeArray& a = globalObjects.array();
        int32_t col = a.lbound(2);
        for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
            std::string key = a.at(r, col + 0).toText();
            if (text::iequals(key, "Text")) key = "TextManager";
            else if (text::iequals(key, "Log")) key = "LogManager";
            else if (text::iequals(key, "Template")) key = "TemplateManager";
            table->call("add", {key, a.at(r, col + 4)});
        }
        bool secondGeneration = !table->call("getValueByKey", {"AppTreeManager"}).isEmpty();
        inner_ = quellon::createObject(secondGeneration ? "QLAp.QLApSession2" : "QAp.Session");
        inner_.object()->put("ID", GetSessionID());
        inner_.object()->call("setGlobalObjects", {globals_});
        initPhase_ += 100;
        tryToStartFakeSession();
        return true;
    } catch (const std::exception& e) {
        innerLog(3, "TQApSession.SetGlobalObjects",
                 std::string("Unable to initialize global variable array.\r\nException: ") + e.what());
        return false;
    }
}

bool TQApSession::SetInitValues(const Variant& initValues) {
    initList_ = quellon::createObject("QApLib.HTable");
    const Variant& v = initValues.deref();
    if (!v.isArray() || v.array().dims() != 1) {
        inner("SetInitValues").call("writeLogLine",
                                    {2, "TQApSession.SetInitValues", 0,
                                     "Unable to set session init values.\r\nThe init values array is not one-dimensional array."});
        return false;
    }
    if (v.array().size() == 0) {
        inner("SetInitValues").call("writeLogLine",
                                    {2, "TQApSession.SetInitValues", 0,
                                     "Unable to set session init values.\r\nThe init values array is empty."});
        return false;
    }
    InitLines lines;
    lines.reserve(v.array().elements().size());
    for (const Variant& e : v.array().elements()) {
        std::string line = e.toText();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        lines.emplace_back(text::trim(std::string_view(line).substr(0, eq)), line.substr(eq + 1));
    }
    Ref<quellon::Object> list = sharedInitList(lines);
    initList_ = list;
    inner("SetInitValues").call("setInitList", {initList_});
    initPhase_ += 1;
    wholeSession_ = list->call("getValueByKey", {"LoadWholeSession"}).toText() == "1";
    loginPostField_ = std::string(text::trim(list->call("getValueByKey", {"LoginPostField"}).toText()));
    tryToStartFakeSession();
    return true;
}

bool TQApSession::getSessionArchitecture(quellon::Out<Variant> treeArray) {
    if (!inner_.isObject() || !inner_.object()) return false;
    Variant tree;
    Variant r = inner_.object()->call("getSessionArchitecture", {Variant::byRef(tree)});
    treeArray = tree;
    return r.toBool();
}

Ref<quellon::Object> TQApSession::CreateObject(const std::string& progId) { return quellon::createObject(progId); }

namespace {

Variant madeUpRequest() {
    SafeArray a = SafeArray::vector(0, 28);
    for (Variant& e : a.elements()) e = "";
    for (int32_t i : {2, 7, 12}) a.at(i) = quellon::createObject("QApLib.HTable");
    a.at(3) = 0;
    a.at(4) = "*/*";
    a.at(8) = "GET";
    a.at(9) = 1;
    a.at(17) = "reserved";
    a.at(18) = "reserved";
    return Variant(std::move(a));
}

Variant madeUpResponse() {
    SafeArray a = SafeArray::vector(0, 7);
    for (int32_t i : {0, 1, 4, 5, 7}) a.at(i) = "";
    a.at(2) = 0;
    return Variant(std::move(a));
}

}  // namespace

void TQApSession::tryToStartFakeSession() {
    if (initPhase_ != 101 || !wholeSession_) return;
    try {
        Ref<quellon::Object> req = quellon::createObject("QApLib.HTTPRequest");
        req->put("data", madeUpRequest());
        Ref<quellon::Object> resp = quellon::createObject("QApLib.HTTPResponse");
        resp->put("data", madeUpResponse());
        Variant respVar = resp;
        inner("tryToStartFakeSession").call("onRequest", {Variant(req), Variant::byRef(respVar), 0});
    } catch (const std::exception& e) {
        innerLog(3, "TQApSession.tryToStartFakeSession", std::string("Error: ") + e.what());
    }
}
