#pragma once
// TQApSession: the per-user session that the application server creates and
// the web server extension calls once per request. It keeps the session's
// bookkeeping and hands each request to its inner session.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/automation/classinfo.h"
#include "runtime/session/iqapsession.h"

class TQApSession final : public quellon::Object, public IQApSession {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // sid leaves with the session's ID, which a login or logout in the request renews. It may come
    // with the ID the request named the session by: one that the session had before a renewal is
    // refused; any other value is ignored.
    bool GetResponse(const quellon::Variant& request, quellon::Variant& response, std::string& sid,
                     int16_t access) override;
    std::string GetSessionID() const;
    // GetResponse's error codes for a request that came by an ID the session had before a renewal: it is
    // asked again under the browser's new ID, unless it posts the field that the application's init value
    // LoginPostField names (a login post), which the application wants served once more in a new session.
    // sidRenewedSince too for a session's first request when the application server made the session for
    // an ID that a login or logout renewed moments ago and the request acts (ActingRequest) but is no
    // login post: it came from another tab of the browser that has the new ID by now. A page asked for
    // there (no acting request) is served, and comes with sidRenewedSince too: its answer gives the
    // browser no cookie of the session, which ends with it, so that the login's cookie stays.
    static constexpr int16_t sidRenewedSince = 1;
    static constexpr int16_t sidRenewedServeAgain = 2;
    // GetResponse's error code, with Value true, for a request that acts (ActingRequest) and renewed the
    // session's ID (a login, a logout): its answer is to be a 303 to a GET of the address it went to with
    // the query field renewalAnswerField set to RenewalAnswerMark of the new ID (lib/renewal_answer.h),
    // carrying the response's cookies; the session keeps the page it drew for that GET, once, for
    // keptAnswerWindow at most.
    static constexpr int16_t sidRenewedSeeOther = 3;
    static constexpr std::chrono::seconds keptAnswerWindow{10};
    // The answer of a request that renewed the session's ID is out (the web server extension has
    // written it): the requests waiting to be asked again under the new ID go. A request under the new
    // ID tells it as well, and a request that failed at once.
    bool ResponseSent();
    quellon::Date GetActiveTime() const { return quellon::Date{activeTime_}; }
    bool SetIID(int16_t iid);
    bool Quit();
    bool SetAccess(bool access);
    bool SetInUseImpuls();
    int32_t GetSessionUse() const { return useCounter_; }
    bool SetSessionID(const std::string& sid);
    bool SetGlobalObjects(const quellon::Variant& globalObjects);
    bool GetState(quellon::Out<std::string> state) const;
    bool SetState(const std::string& state);
    bool KillGlobalObjects();
    bool SetInitValues(const quellon::Variant& initValues);
    int32_t referencesCount() const { return refCount(); }
    bool getSessionArchitecture(quellon::Out<quellon::Variant> treeArray);
    quellon::Ref<quellon::Object> CreateObject(const std::string& progId);

    const quellon::Variant& innerSession() const { return inner_; }

private:
    bool getResponseByName(const quellon::Variant& request, quellon::InOut<quellon::Variant> response,
                           quellon::Out<std::string> sid, quellon::Out<int16_t> errorCode, int16_t access);
    // Under requestLock_: the request and its error code, or false when it failed.
    bool respond(const quellon::Variant& request, quellon::Variant& response, std::string& sid, int16_t access,
                 int16_t& renewed);
    // Under requestLock_: sidRenewedSince or sidRenewedServeAgain for a request that reaches nothing of the
    // session since its browser's ID was renewed, else 0; servedBare: served all the same, without a cookie.
    int16_t renewedSince(const quellon::Variant& request, const std::string& sid, bool& servedBare);
    bool postsLogin(const quellon::Variant& request) const;
    static bool acts(const quellon::Variant& request);
    // The application server's keeper of this session's ID; Empty for a session no application server made.
    quellon::Variant keeper();
    // Asks the application server, which then ends this session once the request is answered: 0 when it
    // was made for no renewed ID, 1 for the first request of that renewal to meet it, 2 for a later one.
    int32_t madeForRenewedId();
    // Waits, through the keeper, until the answer that carries the ID this session was made for is out.
    void awaitRenewedAnswer();
    // Tells the application server that the answer of the request that renewed this session's ID is out.
    void tellAnswered();
    // Under requestLock_: keeps the page that a request which renewed the ID drew, for the GET its 303
    // leads to; and hands it to that GET, once (false for any other request).
    void keepAnswer(const quellon::Variant& response, const std::string& sid);
    bool takeKeptAnswer(const quellon::Variant& request, quellon::Variant& response);
    quellon::Object& inner(const char* forWhat);
    void innerLog(int32_t level, const std::string& source, const std::string& text);
    void tryToStartFakeSession();

    // One request at a time, so that a request that waited behind a login sees the ID it renewed;
    // Quit waits for the request under way.
    std::mutex requestLock_;
    // The ID and the ones it replaced (the latest few) are written by a renewal during a request
    // and read by any thread.
    mutable std::mutex idLock_;
    std::string sessionId_;
    std::array<std::string, 2> formerIds_;
    bool firstRequest_ = true;  // under requestLock_
    // A request renewed the ID and its answer is not known to be out yet.
    std::atomic<bool> answerPending_{false};
    // Under requestLock_: the page a request that renewed the ID drew, its mark and when it was kept.
    struct KeptAnswer {
        std::string mark;
        quellon::Variant response;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<KeptAnswer> kept_;
    std::string toldFormer_;    // under requestLock_: the former ID whose renewal the log has told
    std::string state_;
    int16_t iid_ = -1;
    bool access_ = true;
    double activeTime_ = 0;
    int32_t useCounter_ = 0;
    int32_t initPhase_ = 0;
    bool wholeSession_ = false;
    std::string loginPostField_;  // set with the init values, before any request
    quellon::Variant globals_;
    quellon::Variant initList_;
    quellon::Variant inner_;
};
