#pragma once
// TPageControl: what the demo's pages need beyond their components, set up by
// tag parameters so that a further page is a template, not code. It is a small
// core over types that each own their state and their configuration:
//
//   LoginPart    (login_part.h)     who is logged in: the login and its throttle,
//                                   the logout, a session that ended, the session's
//                                   new ID, the permissions (components hidden,
//                                   pages granted);
//   ListPart     (list_part.h)      the back office's lists: search boxes, row
//                                   links, guarded menu buttons, the item's locations;
//   ShopPart     (shop_part.h)      the shop: visitor's rights, basket, order,
//                                   choices, row actions;
//   PageKeySets  (page_key_sets.h)  the pages the tag names and their key sets;
//   PagePosts    (page_posts.h)     what becomes of a post, once judged.
//
// The core reads a request's messages and hands each step to the three parts in
// that order, then acts itself: it moves the focus (menu buttons, Enter) and has
// the key sets of the page shown loaded. Every page the tag does not name is
// denied. The order forms are components of their own (order_form.h).
//
// Every page it draws carries a token of its own (the controller opens every
// page: it is the first component of the bar that each page begins with). The
// post of a page is judged as its request begins, before any component acts
// (page_judge.h): PagePosts acts on the verdict at each step the core hands it,
// and the parts of the page (its own parts, the order forms) ask the verdict
// through the core.
#include <array>
#include <string>
#include <vector>

#include "components/basic/component.h"
#include "demo/control/enter_key.h"
#include "demo/control/list_part.h"
#include "demo/control/login_part.h"
#include "demo/control/page_face.h"
#include "demo/control/page_judge.h"
#include "demo/control/page_key_sets.h"
#include "demo/control/page_posts.h"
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
    Post judgedPost(const std::string& part, const std::string& sealed) override {
        return posts_.judge().postFor(part, sealed);
    }
    void judgedPostByName(const std::string& part, const std::string& sealed, quellon::Out<int32_t> verdict,
                          quellon::Out<quellon::Variant> share, quellon::Out<std::string> language,
                          quellon::Out<std::string> user, quellon::Out<std::string> firstAnswer);
    std::string sealShare(const std::string& part, const std::string& share) override {
        return posts_.judge().seal(part, share);
    }
    std::string digest(const std::string& place, const std::string& value) override {
        return posts_.judge().digest(place, value);
    }
    void keepAnswer(const std::string& part, const std::string& said) override { posts_.judge().keepAnswer(part, said); }
    void holdsUnsaved(const std::string& part, const std::string& record) override { posts_.holdsUnsaved(part, record); }

private:
    // A menu button and the page it leads to.
    struct Goto {
        std::string button, panel;
        static void bind(EntryFields& f, Goto& g) {
            f.required("button", g.button);
            f.required("panel", g.panel);
        }
    };
    void onClick(const std::string& sender);

    // ---- the face the parts reach ----
    quellon::Object& session() override { return TComponent::session(); }
    PageLocales locales() override { return posts_.locales(); }
    bool languageChanged() override { return posts_.languageChanged(); }
    const quellon::Variant& self() override { return self_; }
    quellon::Variant component(const std::string& name) override { return found_.find(session(), name); }
    void log(int32_t level, const std::string& source, const std::string& text) override { writeLog(level, source, text); }
    std::string text(const std::string& key) override { return sessionText(key); }
    int32_t accessLevel() override { return login_.accessLevel(); }
    quellon::Variant userAttributes() override { return login_.attributes(); }
    std::string userId() override { return login_.userId(); }
    bool permitted(const std::string& panel) override { return login_.permitted(panel); }
    void deny() override { login_.deny(); }
    void userChanged(bool loggedIn) override;
    std::string focusedPage() override;
    std::string press(const std::string& button) override;
    void say(const std::string& key) override { posts_.say(key); }
    void notice(const std::string& key) override { posts_.notice(key); }
    // The login's refusal is the page's one sentence too: nothing more is said beside it.
    bool saying() override { return posts_.saying() || login_.refusing(); }
    bool mayLogOut() override { return posts_.mayLogOut(); }
    EnterKey& enter() override { return enter_; }
    bool postOfEndedLogin() override { return posts_.postOfEndedLogin(); }

    // Sized once at the start: every session's controller keeps them.
    std::vector<Goto> gotos_;
    std::string focusRoot_;  // the component whose focused child is the page shown
    bool noVisitor_ = false; // the request is the session's own start, which no client sent
    EnterKey enter_;
    SessionComponents found_;

    // The order in which every step of a request reaches the parts: the login first
    // (a click after it acts on data only for a logged-in user), the lists (a search's
    // nothing-found comes before the shop's hints), the shop.
    const std::array<PagePart*, 3> parts_{&login_, &lists_, &shop_};
    PageKeySets keySets_{*this, found_, parts_};
    LoginPart login_{*this, keySets_};
    ListPart lists_{*this, keySets_};
    ShopPart shop_{*this, keySets_};
    PagePosts posts_{*this, parts_, [this] { return login_.person(); }, [this] { return focusedPage(); }};
};
