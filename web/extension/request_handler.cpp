#include "web/extension/request_handler.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "lib/acting_request.h"
#include "lib/ihttp.h"
#include "lib/renewal_answer.h"
#include "platform/rot/rot.h"
#include "platform/rpc/call_chain.h"
#include "platform/text/html.h"
#include "web/extension/application_shares.h"
#include "web/extension/cross_site.h"
#include "web/extension/extension_error.h"
#include "web/extension/request_reader.h"
#include "web/extension/response_writer.h"
#include "web/extension/string_table.h"

using quellon::HRESULT;
using quellon::Ref;
using quellon::Variant;

namespace {

const char* const holderName = "!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}";
// The application's GetSession statuses that are answered with a page of their own.
constexpr int16_t statusLoading = -6;  // the application is still loading
constexpr int16_t statusWait = -7;     // a client that made or holds sessions waits for room he may take

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

Ref<quellon::Object> FindHolder() {
    try {
        return quellon::rot::getObject(holderName);
    } catch (const quellon::AutomationError& e) {
        throw ComError(e.code());
    }
}

// How long the question below may take: the server answers it from what it knows, at once when it
// answers at all; meanwhile the bounds of the parked requests wait for its answer.
constexpr std::chrono::milliseconds askBound{1000};

// Whether the application of appKey answers, as the application server says: not while its ERP side leaves
// the server's own question unanswered, however slow its calls are otherwise. A server that does not answer
// this either, within the question's bound, says nothing: its requests wait within theirs.
bool applicationAnswers(std::string_view appKey) {
    quellon::rpc::ReplyTimeout bounded(askBound);
    try {
        return FindHolder()->call("ApplicationAnswers", {std::string(appKey)}).toBool();
    } catch (const std::exception&) {
        return true;
    }
}

// How long the requests parked over an application's share go by what the server said of it before it is
// asked again: the server finds a hang within a second or two, and a question now and then costs it nothing.
constexpr std::chrono::milliseconds askEvery{500};

ApplicationShares& applicationShares() {
    static ApplicationShares shares(applicationAnswers, askEvery);
    return shares;
}

// The debug page shows internals: only where the web host allows it.
bool debugAllowed(ExtensionControlBlock* ecb) { return ServerVariable(ecb, "QUELLON_ALLOW_DEBUG") == "1"; }

Ref<quellon::Object> objectIn(const Variant& v) {
    const Variant& d = v.deref();
    return d.isObject() ? d.object() : nullptr;
}

// The application, its session for this request and the session's three field
// tables, in the order the calls are made one by one, as one exchange with
// the application server: each call goes to what the one before gave back.
struct OpenedSession {
    Ref<quellon::Object> app, session;
    AskedTables tables;
};

OpenedSession OpenSession(quellon::Object& holder, const std::string& appKey, const Variant& request, std::string& sid,
                          int16_t& status, int& step) {
    constexpr size_t tableCount = 3;
    Variant sidVar = sid, data = request, statusVar = int16_t{0};
    std::vector<quellon::rpc::BatchCall> calls;
    calls.reserve(2 + tableCount);
    calls.push_back({Ref<quellon::Object>(&holder), 0, -1, "GetApplication", {appKey}});
    calls.push_back({nullptr, 0, -1, "GetSession", {Variant::byRef(sidVar), Variant::byRef(data), Variant::byRef(statusVar)}});
    for (size_t i = 0; i < tableCount; ++i) calls.push_back({nullptr, 1, 1, "CreateObject", {Variant("QApLib.HTable")}});
    std::vector<quellon::rpc::BatchReply> replies = quellon::rpc::callBatch(calls);

    OpenedSession opened;
    if (replies[0].error) throw *replies[0].error;
    opened.app = objectIn(replies[0].result);
    if (!opened.app) throw ComError(E_NO_APPLICATION);
    step = 600;
    status = statusVar.isEmpty() ? 0 : static_cast<int16_t>(statusVar.toI4());
    if (replies[1].error) throw *replies[1].error;
    sid = sidVar.toText();
    opened.session = objectIn(data);
    if (!opened.session) throw ComError(E_NO_SESSION);
    if (status < 1) throw ComError(E_NO_SESSION);
    step = 650;
    for (size_t i = 0; i < tableCount; ++i) opened.tables.tables.push_back(AskedObject(replies[2 + i]));
    return opened;
}

void writePage(ExtensionControlBlock* ecb, const std::string& page, bool withZero, bool stressTool) {
    uint32_t length = static_cast<uint32_t>(page.size() + (withZero ? 1 : 0));
    if (stressTool) {
        std::string header = format("%d %s\r\nContent-Length: %d\r\nContent-Type: text/html\r\n%s\r\n", 500,
                                    "Internal Server Error", static_cast<int>(length), noStore);
        HseSendHeaderInfo info{nullptr, 0, header.data(), static_cast<uint32_t>(header.size())};
        ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, nullptr, nullptr);
    }
    uint32_t n = length;
    ecb->WriteClient(ecb->connId, page.c_str(), &n, 0);
}

// The host says whether the request came over TLS, to it or to a proxy it trusts.
bool secureRequest(ExtensionControlBlock* ecb) { return ServerVariable(ecb, "HTTPS") == "on"; }

// Another site's page sending a form here with the user's cookies: refused before any session hears of it.
bool crossSite(ExtensionControlBlock* ecb, const RequestData& data) {
    if (!ActingRequest(ecb->method ? ecb->method : "", data.body.size())) return false;
    return CrossSiteRequest(ServerVariable(ecb, "HTTP_ORIGIN"), ServerVariable(ecb, "HTTP_REFERER"),
                            ServerVariable(ecb, "HTTP_HOST"), secureRequest(ecb));
}

// A request refused before any session hears of it; statusLine: "403 Forbidden"; more: further header lines.
void writeRefusal(ExtensionControlBlock* ecb, uint32_t status, const char* statusLine, const std::string& page,
                  const char* more = "") {
    std::string header = format("%s\r\nContent-Length: %d\r\nContent-Type: text/html\r\n%s%s\r\n", statusLine,
                                static_cast<int>(page.size()), more, noStore);
    ecb->httpStatus = status;
    HseSendHeaderInfo info{nullptr, 0, header.data(), static_cast<uint32_t>(header.size())};
    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, nullptr, nullptr);
    uint32_t n = static_cast<uint32_t>(page.size());
    ecb->WriteClient(ecb->connId, page.data(), &n, 0);
}

// The address the browser asked for, query included, as a path of this site whatever the host passed:
// never one that a browser reads as another site's ("//host", "/\host"), nor a line of its own.
std::string askedAddress(ExtensionControlBlock* ecb) {
    const std::string url = ServerVariable(ecb, "URL");
    const size_t path = url.find_first_not_of("/\\");
    std::string where = "/" + (path == std::string::npos ? std::string() : url.substr(path));
    if (ecb->queryString && *ecb->queryString) where.append("?").append(ecb->queryString);
    std::erase_if(where, [](char c) { return c == '\r' || c == '\n'; });
    return where;
}

// A 303 sends the browser to where, with a GET that acts on nothing; cookies: the header lines that go with it.
void writeSeeOther(ExtensionControlBlock* ecb, const std::string& where, const std::string& cookies = {}) {
    const std::string header =
        format("303 See Other\r\nLocation: %s\r\nContent-Length: 0\r\n%s%s\r\n", where.c_str(), noStore, cookies.c_str());
    ecb->httpStatus = 303;
    HseSendHeaderInfo info{nullptr, 0, header.data(), static_cast<uint32_t>(header.size())};
    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, nullptr, nullptr);
}

// Back to the address the browser posted to, as it was.
void writeAskAgain(ExtensionControlBlock* ecb) { writeSeeOther(ecb, askedAddress(ecb)); }

// A post that renewed the session's ID is answered with a GET of the page it drew, under the new ID that the
// 303's cookies carry, so that the post (a password among its fields) stays in no browser's history.
void writeRenewalAnswer(ExtensionControlBlock* ecb, const Variant& response, const ResponseFlags& flags) {
    std::string where = askedAddress(ecb);
    where.append(where.find('?') == std::string::npos ? "?" : "&").append(renewalAnswerField).append("=");
    where.append(RenewalAnswerMark(flags.sid));
    const Variant& r = response.deref();
    const Variant cookies = r.isArray() && r.array().ubound() >= IHTTPResponse::Cookies ? r.array().at(IHTTPResponse::Cookies) : Variant();
    writeSeeOther(ecb, where, WriteCookies(cookies, flags));
}

void writeForbidden(ExtensionControlBlock* ecb) { writeRefusal(ecb, 403, "403 Forbidden", format(strings::forbidden)); }

// A form field of megabytes would be kept in the session and sent back with
// every page: refused before any session hears of it.
bool fieldTooLong(ExtensionControlBlock* ecb, const RequestData& data) {
    if (data.body.empty()) return false;
    const size_t limit = MaxFieldBytes(ecb);
    if (!PostedFieldLonger(ServerVariable(ecb, "CONTENT_TYPE"), data.body, limit)) return false;
    writeRefusal(ecb, 413, "413 Request Entity Too Large",
                 format(strings::fieldTooLong, static_cast<unsigned long long>(limit)));
    return true;
}

// A positive whole number of the host, at most `most`; else nullopt.
std::optional<uint64_t> hostNumber(ExtensionControlBlock* ecb, const char* name, uint64_t most) {
    std::string text = ServerVariable(ecb, name);
    uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (end != text.data() + text.size() || text.empty()) return std::nullopt;
    if (error == std::errc::result_out_of_range || n > most) return most;
    if (error != std::errc() || n == 0) return std::nullopt;
    return n;
}

// The application's share of the host's threads is taken and its ERP side does not answer, or the request's
// bound ran out before a place came. The browser may ask again, and the other applications' pages are
// served meanwhile.
void writeShareFull(ExtensionControlBlock* ecb) {
    writeRefusal(ecb, 503, "503 Service Unavailable", UnavailablePage(), "Retry-After: 5\r\n");
}

std::string systemMessage(HRESULT code, const std::string& description) {
    if (!description.empty()) return description;
    uint32_t c = static_cast<uint32_t>(code);
    if ((c >> 16) == 0x8004 && (c & 0xFFFF) > 0x200) return format("IDispatch error #%d", static_cast<int>((c & 0xFFFF) - 0x200));
    return format("Unknown error 0x%0lX", static_cast<unsigned long>(c));
}

}  // namespace

int16_t AccessForSession(const std::string& sid, int16_t status) {
    if (sid.empty()) return 1;
    if (status == 1) return 2;
    if (status == 2) return 3;
    return 1;
}

std::string UnavailablePage() { return format(strings::unavailable); }
std::string UnknownErrorPage(int step) { return format(strings::unknownException, step); }
std::string WaitingPage(const std::string& address) {
    return format(strings::waiting, quellon::text::escapeHtml(address).c_str());
}

std::string ComErrorPage(HRESULT code, const std::string& appKey, int step, const std::string& systemText) {
    // Only what comes from outside is escaped: the texts of the table are HTML already.
    std::string message;
    if (code == E_NO_APPLICATION) message = format(strings::noHolder, quellon::text::escapeHtml(appKey).c_str());
    else if (code == E_NO_SESSION) message = strings::noSession;
    else if (code == E_NO_RESPONSE) message = strings::noResponse;
    else message = quellon::text::escapeHtml(systemMessage(code, systemText));
    return format(strings::exception, message.c_str(), static_cast<uint32_t>(code), step);
}

std::chrono::milliseconds CallTimeout(ExtensionControlBlock* ecb) {
    constexpr uint64_t longest = 24ull * 3600 * 1000;  // any more is as good as waiting for ever
    return std::chrono::milliseconds(hostNumber(ecb, "QUELLON_CALL_TIMEOUT_MS", longest).value_or(30000));
}

size_t CallsPerApplication(ExtensionControlBlock* ecb) {
    return static_cast<size_t>(hostNumber(ecb, "QUELLON_CALLS_PER_APPLICATION", UINT32_MAX).value_or(SIZE_MAX));
}

size_t MaxFieldBytes(ExtensionControlBlock* ecb) {
    return static_cast<size_t>(hostNumber(ecb, "QUELLON_MAX_FIELD_BYTES", UINT32_MAX).value_or(64 * 1024));
}

namespace {

// One request on its way to its answer. Over its application's share it is parked, holding no thread of
// the host's; when a place comes for it the host's worker takes it up again where it stopped, and it tells
// the host when it is done. Released on every way out: the body, both arrays, the session, the
// application and the holder.
class Road final : public ApplicationShares::Parked {
public:
    explicit Road(ExtensionControlBlock* ecb)
        : ecb_(ecb), callTimeout_(CallTimeout(ecb)), deadline_(quellon::os::steadyNow() + callTimeout_),
          share_(CallsPerApplication(ecb)) {}

    // On the host's thread that called the extension: true when the request is parked, and the shares
    // have it (the caller touches it no more).
    bool begin() {
        // A stopped or stuck application server must not hold the host's worker
        // for ever: every call into it fails with RPC_E_TIMEOUT after this long.
        quellon::rpc::ReplyTimeout bounded(callTimeout_);
        bool parked = false;
        guarded([&] {
            data_ = ReadRequest(ecb_);
            if (crossSite(ecb_, data_)) {
                writeForbidden(ecb_);
                return;
            }
            if (fieldTooLong(ecb_, data_)) return;
            step_ = 200;
            response_ = Variant(quellon::SafeArray::vector(0, 7));
            step_ = 300;
            appKey_ = FindRequestValue("AppKey", data_.query, data_.cookies);
            sid_ = FindSessionId(data_.query, data_.cookies);
            debug_ = FindRequestValue("Debug", data_.query, data_.cookies) == "1" && debugAllowed(ecb_);
            stressTool_ = FindRequestValue("StressTool", data_.query, data_.cookies) == "1";
            // Before any call that may wait for the application's ERP side.
            parked = entered(applicationShares().enter(appKey_, share_, deadline_, place_, *this));
        });
        if (parked) return true;
        return place_ && serve();
    }

private:
    using Entry = ApplicationShares::Entry;

    // Whether it was parked; a refusal is answered.
    bool entered(Entry entry) {
        if (entry == Entry::Refused) writeShareFull(ecb_);
        return entry == Entry::Parked;
    }

    // The road from a place on, to the answer; true when the request was parked again (its place was
    // among the keys not known yet, and its application's share has none for it now).
    bool serve() {
        bool parked = false;
        guarded([&] {
            if (!holder_) {
                step_ = 400;
                holder_ = FindHolder();
                step_ = 500;
            }
            // A login post that waited behind the login that renewed its ID (the second click of a
            // double-click on Log in, whose first answer the browser may drop) is served once more under that
            // ID, which names no session by then: the application serves it in a new session, where only
            // the right password logs anyone in. The application alone tells its login post; any other post
            // (another tab's) served so would take a new session whose cookie replaces the login's.
            bool bare = false, seeOther = false;
            Variant sidVar, value;
            for (;;) {
                if (!session_) {
                    OpenedSession opened = OpenSession(*holder_, appKey_, data_.request, sid_, status_, step_);
                    app_ = std::move(opened.app);
                    session_ = std::move(opened.session);
                    tables_ = std::move(opened.tables);
                    const Entry entry = applicationShares().known(place_, appKey_, share_, deadline_, *this);
                    if (entry != Entry::Taken) {
                        parked = entered(entry);  // parked: it may be under way on another thread already
                        return;
                    }
                }
                ReadContentFields(*session_, ecb_, data_, &tables_);
                step_ = 700;
                int16_t access = AccessForSession(sid_, status_);
                Variant errorCode = int16_t{0};
                sidVar = sid_;
                value = false;
                session_->call("GetResponse", {data_.request, Variant::byRef(response_), Variant::byRef(sidVar),
                                               Variant::byRef(errorCode), access, Variant::byRef(value)});
                const int32_t code = errorCode.toI4();
                // A page served under an ID renewed moments ago (a reload in another tab): the browser keeps
                // the cookie that the renewal's answer gave it.
                bare = value.toBool() && code == sessionRenewedSince;
                seeOther = value.toBool() && code == sessionRenewedSeeOther;
                if (value.toBool() || (code != sessionRenewedSince && code != sessionRenewedServeAgain)) break;
                if (code != sessionRenewedServeAgain || std::exchange(servedAgain_, true)) {
                    // The answer to the request that renewed the ID gave the browser its new one: asked
                    // again, the page comes under it. No cookie here, so an ID held by anyone else leads
                    // nowhere.
                    writeAskAgain(ecb_);
                    return;
                }
                session_ = nullptr;  // the renewed session may end once its login is answered
                step_ = 500;
            }
            if (!value.toBool()) throw ComError(E_NO_RESPONSE);
            // A login or logout renews the session's ID: its cookie carries the new one in this very answer.
            std::string renewed = sidVar.toText();
            const bool renewal = !renewed.empty() && renewed != sid_;
            if (!renewed.empty()) sid_ = std::move(renewed);
            step_ = 800;
            const ResponseFlags flags{appKey_, sid_, debug_, stressTool_, secureRequest(ecb_), !bare};
            if (seeOther) writeRenewalAnswer(ecb_, response_, flags);
            else WriteResponse(ecb_, response_, flags);
            // The answer with the new ID is out: the session lets the requests of the browser's other tabs
            // that wait for it be asked again under it.
            if (renewal) {
                try {
                    session_->call("ResponseSent");
                } catch (const std::exception&) {
                    // a session gone meanwhile: nobody waits for it
                }
            }
        });
        return parked;
    }

    // A place came while the request was parked: it goes on on the host's worker. A client that went away
    // meanwhile costs nothing more: its place goes to the next.
    void granted(ApplicationShares::Place& place) override {
        HseBool connected = 1;
        if (ecb_->ServerSupportFunction(ecb_->connId, HSE_REQ_IS_CONNECTED, &connected, nullptr, nullptr) &&
            !connected) {
            done(HSE_STATUS_ERROR);
            return;
        }
        place_ = std::move(place);
        HseResumeInfo info{&Road::resume, this};
        if (ecb_->ServerSupportFunction(ecb_->connId, HSE_REQ_RESUME_ON_WORKER, &info, nullptr, nullptr))
            return;  // it may be under way already
        // The host takes no more work (it stops).
        place = std::move(place_);
        refused();
    }

    void refused() override {
        writeShareFull(ecb_);
        done(HSE_STATUS_SUCCESS);
    }

    static void resume(ExtensionControlBlock*, void* context) {
        auto* road = static_cast<Road*>(context);
        quellon::rpc::ReplyTimeout bounded(road->callTimeout_);
        if (!road->serve()) road->done(HSE_STATUS_SUCCESS);
    }

    // A parked request's end: the host has its answer, then its place goes to the next.
    void done(uint32_t status) {
        ecb_->ServerSupportFunction(ecb_->connId, HSE_REQ_DONE_WITH_SESSION, &status, nullptr, nullptr);
        delete this;
    }

    // Runs a step of the road; a failure is answered with its error page.
    template <class Step>
    void guarded(Step step) {
        try {
            step();
        } catch (const ComError& e) {
            comError(e.code, {});
        } catch (const quellon::AutomationError& e) {
            if (step_ == 650 || step_ == 800) writePage(ecb_, debug_ ? UnknownErrorPage(step_) : UnavailablePage(), true, stressTool_);
            else comError(e.code(), e.description());
        } catch (const std::exception&) {
            writePage(ecb_, debug_ ? UnknownErrorPage(step_) : UnavailablePage(), true, stressTool_);
        }
    }

    void comError(HRESULT code, const std::string& text) {
        if (code == E_NO_SESSION && status_ == statusLoading) {
            // The query names the application: a new visitor, who has no cookie yet, comes back to it.
            writePage(ecb_, WaitingPage(askedAddress(ecb_)), false, stressTool_);
        } else if (code == E_NO_SESSION && status_ == statusWait) {
            // A client that made or holds sessions finds no room he may take yet: one of his own, once idle,
            // or a page past its visitor's time.
            writeRefusal(ecb_, 503, "503 Service Unavailable", UnavailablePage(), "Retry-After: 1\r\n");
        } else if (debug_) {
            writePage(ecb_, ComErrorPage(code, appKey_, step_, text), false, stressTool_);
        } else {
            writePage(ecb_, UnavailablePage(), false, stressTool_);
        }
    }

    ExtensionControlBlock* const ecb_;
    const std::chrono::milliseconds callTimeout_;
    const ApplicationShares::Clock::time_point deadline_;  // of the wait for a place
    const size_t share_;
    int step_ = 100;
    bool debug_ = false, stressTool_ = false, servedAgain_ = false;
    int16_t status_ = 0;
    std::string appKey_, sid_;
    RequestData data_;
    Variant response_;
    ApplicationShares::Place place_;
    Ref<quellon::Object> holder_, app_, session_;
    AskedTables tables_;
};

}  // namespace

uint32_t HandleRequest(ExtensionControlBlock* ecb) {
    auto road = std::make_unique<Road>(ecb);
    if (!road->begin()) return HSE_STATUS_SUCCESS;
    road.release();  // the shares have it; it tells the host when it is done
    return HSE_STATUS_PENDING;
}

void EndParkedRequests() { applicationShares().endParked(); }
