#pragma once
// TPageControl: what the demo's pages need beyond their components, set up by
// tag parameters so that a further page is a template, not code. It is a small
// core and three parts, each a type that owns its state and its configuration:
//
//   LoginPart  (login_part.h)  who is logged in: the login and its throttle, the
//                              logout, a session that ended, the session's new ID,
//                              the permissions (components hidden, pages granted);
//   ListPart   (list_part.h)   the back office's lists: search boxes, row links,
//                              guarded menu buttons, the item's locations;
//   ShopPart   (shop_part.h)   the shop: visitor's rights, basket, order, choices,
//                              row actions.
//
// The core reads a request's messages and hands each step to the parts in that
// order, then acts itself: it moves the focus (menu buttons, Enter) and loads the
// key sets of the page shown. Every page the tag does not name is denied. The
// order forms are components of their own (order_form.h).
//
// Every page it draws carries a token of its own (the controller opens every
// page: it is the first component of the bar that each page begins with). The
// post of a page is judged as its request begins, before any component acts
// (page_judge.h): the controller acts on the verdict itself, and the parts of
// the page (its own parts, the order forms) ask it. A post of a page that another
// tab has since moved the session away from goes back to its page, whose
// components take it.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "components/basic/component.h"
#include "demo/control/enter_key.h"
#include "demo/control/list_part.h"
#include "demo/control/login_part.h"
#include "demo/control/page_face.h"
#include "demo/control/page_judge.h"
#include "demo/control/session_objects.h"
#include "demo/control/shop_part.h"

class TPageControl final : public TComponent, public IPageJudge, private PageFace {
public:
    TPageControl();
    // The face its parts reach it through; a test asks it what a part would.
    PageFace& face() { return *this; }
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    // The page's token, in a hidden field; what it shows goes through the page's labels, which escape it.
    std::string getResponse() override;

    bool loggedIn() override { return login_.loggedIn(); }

    // ---- what the parts of a page ask of the judge of its post ----
    Post judgedPost(const std::string& part, const std::string& sealed) override { return judge_.postFor(part, sealed); }
    void judgedPostByName(const std::string& part, const std::string& sealed, quellon::Out<int32_t> verdict,
                          quellon::Out<quellon::Variant> share, quellon::Out<std::string> language,
                          quellon::Out<std::string> user, quellon::Out<std::string> firstAnswer);
    std::string sealShare(const std::string& part, const std::string& share) override { return judge_.seal(part, share); }
    std::string digest(const std::string& place, const std::string& value) override { return judge_.digest(place, value); }
    void keepAnswer(const std::string& part, const std::string& said) override { judge_.keepAnswer(part, said); }
    void holdsUnsaved(const std::string& part, const std::string& record) override;

private:
    // A menu button and the page it leads to.
    struct Goto {
        std::string button, panel;
        static void bind(EntryFields& f, Goto& g) {
            f.required("button", g.button);
            f.required("panel", g.panel);
        }
    };
    // Refuses to start where a page's template lets another component hear a post first.
    void checkPagesBeginHere();
    void onClick(const std::string& sender);
    void beforeRender();
    // Judges the post as the request begins; a post not to be acted on is emptied before any
    // component reads it, but for the boxes of the parts that sealed a share of its page.
    void judgePost(const quellon::Variant& mess);
    // Says what the verdict means for the page drawn now.
    void sayVerdict(const quellon::Variant& fields);
    // The parts whose share of the page posted the post carries, sealed to that page.
    std::vector<std::string> partsSealing(const quellon::Variant& fields) const;
    // Sends a post of a page the session no longer shows back to that page; false when it stays.
    bool moveBack(const quellon::Variant& fields, const quellon::Variant& mess);
    // Hands a post to the components of a page; and the fields of a post.
    void handOn(const quellon::Variant& fields, std::vector<std::pair<std::string, quellon::Variant>> post,
                const quellon::Variant& mess, const std::string& panel);
    static std::vector<std::pair<std::string, quellon::Variant>> fieldsOf(const quellon::Variant& fields);
    // Hands the post moved back to the components of its page.
    void repost();
    // Hands a post kept since a logout to its page, for the user who logged in now.
    void restoreKept(const quellon::Variant& mess);
    // Says why a post was not taken, in the language of the page that sent it.
    void sayNotTaken(const std::string& key);
    // The session takes the language of the page that a post of a session that ended came from.
    void goOnIn(const std::string& language);
    // What the labels of the answer to a post taken say, kept for a repeat; said again on one.
    void keepLabels();
    void repeatLabels();

    // ---- the face the parts reach ----
    quellon::Object& session() override { return TComponent::session(); }
    PageLocales locales() override;
    bool languageChanged() override;
    quellon::Variant localizer();
    const quellon::Variant& self() override { return self_; }
    quellon::Variant component(const std::string& name) override { return found_.find(session(), name); }
    void log(int32_t level, const std::string& source, const std::string& text) override { writeLog(level, source, text); }
    std::string text(const std::string& key) override { return sessionText(key); }
    quellon::Variant hostCall(const std::string& command) override;
    quellon::Object& moduleHost() override;
    int32_t accessLevel() override { return login_.accessLevel(); }
    quellon::Variant userAttributes() override { return login_.attributes(); }
    std::string userId() override { return login_.userId(); }
    bool permitted(const std::string& panel) override { return login_.permitted(panel); }
    void deny() override { login_.deny(); }
    void userChanged(bool loggedIn) override;
    const std::vector<Page>& pages() override { return pages_; }
    std::string focusedPage() override;
    void focus(const std::string& panel) override;
    void loadPage(const std::string& panel) override;
    bool loadKeySet(const std::string& keyset, bool search) override;
    void clearKeySets() override;
    void clearPage(const Page& page) override;
    std::string press(const std::string& button) override;
    void say(const std::string& key) override { setLabel(message_, key); }
    bool saying() override { return !editText(message_).empty(); }
    bool mayLogOut() override;
    EnterKey& enter() override { return enter_; }
    bool postOfEndedLogin() override { return login_.postOfEndedLogin(); }

    // Sized once at the start: every session's controller keeps them.
    std::vector<Page> pages_;
    std::vector<Goto> gotos_;
    std::string focusRoot_;  // the component whose focused child is the page shown
    std::string message_;    // the label of the page's message
    std::string pageNotice_; // the label that says a post was not taken; the message's when none
    // The parts of the pages that hold records with changes not saved, and those records' numbers.
    std::vector<std::pair<std::string, std::string>> unsaved_;
    PageJudge judge_;        // the pages given out in this session, and the verdict on this request's post
    bool noVisitor_ = false; // the request is the session's own start, which no client sent
    // A post moved back to its page: its fields, and the request that brought them, until handed on.
    std::vector<std::pair<std::string, quellon::Variant>> moved_;
    quellon::Variant movedFields_, movedRequest_;
    bool reposting_ = false;  // the post moved back is being handed to its page
    std::string warned_;      // the records with changes not saved that this request's logout named
    quellon::Variant request_;  // this request, until the page is drawn
    EnterKey enter_;
    SessionComponents found_;

    LoginPart login_{*this};
    ListPart lists_{*this};
    ShopPart shop_{*this};
    // The order in which every step of a request reaches the parts: the login first
    // (a click after it acts on data only for a logged-in user), the lists (a search's
    // nothing-found comes before the shop's hints), the shop.
    const std::array<PagePart*, 3> parts_{&login_, &lists_, &shop_};
};
