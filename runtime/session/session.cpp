/*
 * Carries one session from set-up through its requests to its end. SetGlobalObjects and then
 * setInitList supply what the session works with, and once both have run the component tree is
 * built. After that, onRequest turns a request into a page: it queues phase messages for the
 * components, lets processMessages deliver them, assembles the page from the tree and puts it into
 * the response. Components answer through the same queue and through members such as frameName_,
 * headLines_, bodyParameters_ and outputResponse_, which the page assembly or the end of the
 * request reads. kill ends the session, and onRequest refuses work from then on.
 */
#include "runtime/session/session.h"

#include "platform/automation/factory.h"
#include "platform/os/paths.h"
#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/log_file.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/helpers/page_head.h"

using quellon::Ref;
using quellon::Variant;
namespace text = quellon::text;

// Binds each name and number callers use to a C++ method. Methods that return a value are
// registered with outMethod, those that return nothing with method. A property that can be read
// and written, such as id under 18, has the same number in get and put. The static is built once,
// on the first call.
const quellon::ClassInfo& TSession::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TSession>("QAp.Session", "{6A0E3C61-2B7D-4C52-9D0F-53B1C7A2E901}", "TSession")
            .method("writeErrorLine", 1, &TSession::writeErrorLine)
            .method("SetGlobalObjects", 2, &TSession::SetGlobalObjects)
            .method("onRequest", 3, &TSession::onRequest)
            .method("setInitList", 4, &TSession::setInitList)
            .method("writeLogLine", 5, &TSession::writeLogLine)
            .method("sendMessage", 6, &TSession::sendMessage)
            .outMethod("getComponent", 7, &TSession::getComponent)
            .outMethod("getText", 8, &TSession::getText)
            .get("localizer", 9, &TSession::localizer)
            .get("isconn", 10, &TSession::isconn)
            .outMethod("getService", 11, &TSession::getService)
            .outMethod("getInitValue", 12, &TSession::getInitValue)
            .outMethod("getParentComponent", 13, &TSession::getParentComponent)
            .outMethod("getChildComponents", 14, &TSession::getChildComponents)
            .get("refCount", 15, &TSession::refCountProperty)
            .method("kill", 16, &TSession::kill)
            .get("id", 18, &TSession::id)
            .put("id", 18, &TSession::setId)
            .outMethod("getFocusedComponent", 17, &TSession::getFocusedComponent)
            .method("KillGlobalObjects", 19, &TSession::KillGlobalObjects)
            .outMethod("getSessionArchitecture", 20, &TSession::getSessionArchitecture)
            .get("outputResponse", 21, &TSession::outputResponse)
            .put("outputResponse", 21, &TSession::setOutputResponse)
            .outMethod("renewSessionID", 22, &TSession::renewSessionID);
    return info;
}

TSession::TSession()
    : compTable_(std::make_unique<TCompTable>(
          [this](int32_t level, const std::string& source, const std::string& text) { log(level, source, text); })),
      queue_(std::make_unique<TMessageQueue>()) {
    // The session is the sender of its own messages and stands in the global
    // objects; kill gives this reference up.
    self_ = Ref<quellon::Object>(this);
}

TSession::~TSession() = default;

// Shorthand for lines with code 0; isconn calls writeLogLine itself because it has an error code
// to pass.
void TSession::log(int32_t level, const std::string& source, const std::string& text) {
    writeLogLine(level, source, 0, text);
}

void TSession::writeLogLine(int32_t type, const std::string& method, int32_t code, const std::string& text) {
    if (!logManager_.isObject() || !logManager_.object()) return;
    try {
        logManager_.object()->call("WriteLogLine", {type, method, code, text});
    } catch (const std::exception&) {
        // A failing log manager must not take the request down with it.
    }
}

// Unlike writeLogLine, this lets an exception from the log manager travel to the caller.
void TSession::writeErrorLine(int32_t id, const std::string& text) {
    if (!logManager_.isObject() || !logManager_.object()) return;
    logManager_.object()->call("WriteErrorLine", {id, text});
}

std::string TSession::initText(const std::string& key) { return getInitValue(key).toText(); }

// The log manager is fetched first, so that later steps can already log. The session entry and the
// component table must be ready before afterInitStep, which may build the whole tree at once.
void TSession::SetGlobalObjects(const Variant& globalObjects) {
    globals_ = globalObjects;
    quellon::Object& g = quellon::objectOf(globals_, "SetGlobalObjects");
    logManager_ = g.call("getValueByKey", {"LogManager"});
    templateTexts_.set(g.call("getValueByKey", {"TemplateManager"}));
    texts_.set(g.call("getValueByKey", {"TextManager"}));
    g.call("add", {"session", self_});
    compTable_->setGlobalObjects(globals_);
    initPhase_ += 100;
    afterInitStep("TSession.SetGlobalObjects");
}

// Works through the global objects, so SetGlobalObjects has to come first. initList_ must be
// stored before afterInitStep, because loadComponents reads the behavior of the main component
// from it.
void TSession::setInitList(const Variant& initList) {
    quellon::Object& g = quellon::objectOf(globals_, "setInitList: the global objects are not set");
    g.call("add", {"initList", initList});
    g.call("add", {"initTable", initList});
    initList_ = initList;
    initPhase_ += 1;
    afterInitStep("TSession.setInitList");
}

// SetGlobalObjects adds 100 and setInitList adds 1, so exactly one call of each gives 101 and
// loads the tree. A repeated setInitList gives 102, a repeated SetGlobalObjects 201: both only log
// a warning, and the tree stays as it is.
void TSession::afterInitStep(const char* source) {
    if (initPhase_ == 101) loadComponents();
    else if (initPhase_ > 101)
        log(2, source, "GlobalObjects or InitList are set more than once! [initPhase=" + std::to_string(initPhase_) + "]");
}

// Drops the references that SetGlobalObjects took. From here on log lines are discarded and
// getService returns an empty value. kill needs globals_ to clear the session entry and the log
// manager to report failed steps, so it has to run before this.
void TSession::KillGlobalObjects() {
    globals_ = Variant();
    logManager_ = Variant();
    templateTexts_.reset();
    texts_.reset();
}

void TSession::kill() {
    // Each step is guarded on its own: one failure must not keep the others
    // from releasing the session and its components.
    auto step = [&](const char* what, auto&& action) {
        try {
            action();
        } catch (const std::exception& e) {
            log(3, "TSession.kill", std::string("Cannot ") + what + ". [Error message: " + e.what() + "]");
        }
    };
    step("release the module host", [&] { moduleHost_ = Variant(); });
    step("free the component table", [&] { compTable_->releaseAll(); });
    step("free the message queue", [&] { queue_ = std::make_unique<TMessageQueue>(); });
    // The localizer must get its kill call while language_ still holds it; the reference is
    // released two steps further down.
    step("kill the localizer", [&] {
        if (quellon::Object* localizer = language_.object()) localizer->call("kill");
    });
    step("remove the session from the global objects", [&] {
        if (globals_.isObject() && globals_.object()) globals_.object()->call("add", {"session", Variant()});
    });
    step("release the localizer", [&] { language_.reset(); });
    killed_ = true;
    // Last: this may be the reference that keeps the session alive.
    Variant self = std::move(self_);
    // Leaves self_ empty whatever the move did to it. The local reference is released at the
    // closing brace, after the last access to a member, so the session may be destroyed there.
    self_ = Variant();
}

// ---- the request road ----

void TSession::sendPhase(int32_t id, const char* receiver, int32_t flags, const Variant& data) {
    // Only queues the message. Components hear of the phase when onRequest next calls
    // processMessages.
    sendMessage(id, self_, receiver, flags, data);
}

// An empty result means there is no place for the file, and onRequest then reports the error to
// the log manager alone. With QLAppPath set to C:\App the default is C:\App\Logs\_QAPSESSION.LOG.
std::string TSession::errorLogFile() {
    // Configurable, and by default in the application's own log folder.
    std::string file = initText("SessionErrorLog");
    if (!file.empty()) return file;
    std::string appPath = initText("QLAppPath");
    if (appPath.empty()) return {};
    return appPath + "\\Logs\\_QAPSESSION.LOG";
}

void TSession::onRequest(const Variant& request, quellon::InOut<Variant> response, int32_t access) {
    // One request at a time, since the queue, the frame name and the output text are shared
    // members. The mutex is not recursive: a component called during a request must not call
    // onRequest again on the same thread.
    std::lock_guard lock(requestLock_);
    // Counts along with the work, so that the error text can say how far the request came.
    int step = 1;
    try {
        if (killed_) throw quellon::AutomationError(quellon::E_UNEXPECTED, "The session has been killed");
        accessMode_ = access;
        step = 2;
        sendPhase(msg::REQUEST_BEGIN, "main.main", msg::ALL_BELOW, request);
        step = 3;
        {
            // A request without a contentFields object gives an empty frame name, which makes
            // assemblePage draw from the root. A SET_FRAME message can still replace the name
            // before the page is assembled.
            Variant fields = quellon::objectOf(request, "onRequest").get("contentFields");
            Variant frame = fields.isObject() && fields.object() ? fields.object()->call("getValueByKey", {"QAPFrameID"})
                                                                 : Variant();
            frameName_ = std::string(text::trim(frame.toText()));
        }
        step = 4;
        log(1, "TSession.onRequest", "AccessMode: " + std::to_string(accessMode_));
        // The access mode picks the phases: 0 queues INIT_LINKS, 1 and 3 queue INIT_ACCESS, 2
        // queues PROCESS_FORM for the focused visible components, and 4 queues both INIT_LINKS and
        // INIT_ACCESS. Other values queue none of these, but the page is still drawn.
        if (accessMode_ == 0) sendPhase(msg::INIT_LINKS, "main.main", msg::ALL_BELOW, request);
        step = 5;
        if (accessMode_ == 1 || accessMode_ == 3) sendPhase(msg::INIT_ACCESS, "main.main", msg::ALL_BELOW, request);
        step = 6;
        if (accessMode_ == 2) sendPhase(msg::PROCESS_FORM, "main.main", msg::FOCUSED_VISIBLE, request);
        step = 7;
        if (accessMode_ == 4) {
            sendPhase(msg::INIT_LINKS, "main.main", msg::ALL_BELOW, request);
            sendPhase(msg::INIT_ACCESS, "main.main", msg::ALL_BELOW, request);
        }
        step = 8;
        processMessages();
        step = 9;
        // Receivers are compared without regard to case, so this reaches the same root as
        // main.main. The message is queued only after the earlier ones have been handled, so focus
        // changes made by them already count.
        sendPhase(msg::BEFORE_RENDER, "Main.Main", msg::FOCUSED_VISIBLE, Variant());
        step = 10;
        processMessages();
        step = 11;
        std::string page = assemblePage();
        step = 24;
        quellon::objectOf(response.value(), "onRequest").put("content", page);
        step = 25;
        sendPhase(msg::AFTER_RENDER, "Main.Main", msg::FOCUSED_VISIBLE, Variant());
        step = 26;
        sendPhase(msg::REQUEST_END, "Main.Main", msg::ALL_BELOW, Variant());
        step = 27;
        // Only text set while the last messages are handled may replace the page; anything set
        // earlier in the request is dropped here.
        outputResponse_.clear();
        processMessages();
        if (!outputResponse_.empty()) quellon::objectOf(response.value(), "onRequest").put("content", outputResponse_);
    } catch (const std::exception& e) {
        // The exception stops here and does not reach the caller. A page already put into the
        // response stays there.
        std::string text = std::string("Error: ") + e.what() + "\r\nStep: " + std::to_string(step);
        if (std::string file = errorLogFile(); !file.empty()) writeLogFile(text, file);
        log(3, "TSession.onRequest", text);
    }
}

// When bodyTagWith returns nothing for the configured tag, the page gets a plain body tag, without
// the parameters collected from ADD_BODY_PARAMETER messages.
std::string TSession::makeBodyTag(const std::string& bodyTagValue) {
    if (auto tag = bodyTagWith(bodyTagValue, bodyParameters_)) return *tag;
    log(3, "TSession.makeBodyTag",
        "Bad parameter \"bodytag\" in INI file: bodytag=\"" + std::string(text::trim(bodyTagValue)) + "\"");
    return "<body>";
}

std::string TSession::assemblePage() {
    std::string bodyTag = initText("bodytag");
    bodyTag = makeBodyTag(bodyTag.empty() ? "<body>" : bodyTag);
    std::string titleTag = initText("titletag");
    if (titleTag.empty()) titleTag = "<title>Quellon</title>";
    std::string page = pageHead(titleTag + "\r\n<meta name=\"GENERATOR\" content=\"Quellon\">\r\n", initText("htmlheader"),
                                headLines_, bodyTag, formTagFor(initText("formtag"), initText("qlscall")));
    // The frame name comes from the post: it goes back escaped.
    page += "<input type=hidden name=QAPFrameID value=\"";
    text::appendEscapedHtml(page, text::trim(frameName_));
    page += "\">";
    // An unknown frame name falls back to the root, and a session without a tree still returns the
    // head and an empty form. An exception from the drawing passes through to onRequest, so no
    // half-finished page is put into the response.
    TComponentView* frame = frameName_.empty() ? nullptr : getComponentView(frameName_, "TSession.getComponentView");
    if (!frame) frame = root_;
    if (frame) getResponse(page, frame, "");
    page += "</form>\r\n</body>\r\n</html>";
    return page;
}
