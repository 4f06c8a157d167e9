#include "demo/control/page_control.h"

#include <stdexcept>

#include "components/data/data_component.h"
#include "demo/control/controller_first.h"
#include "lib/ihttp.h"
#include "outside/services/template_texts.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

const quellon::ClassInfo& TPageControl::staticClassInfo() {
    using T = TPageControl;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QuellonDemo.PageControl", "{8C2E4F1A-6B3D-4A59-9E07-3D1C5B2A7F48}", "TPageControl")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .get("loggedIn", 10, &T::loggedIn)
            .get("userId", 11, &T::userId)
            .method("judgedPost", 12, &T::judgedPostByName)
            .method("sealShare", 13, &T::sealShare)
            .method("digest", 14, &T::digest)
            .method("keepAnswer", 15, &T::keepAnswer)
            .method("holdsUnsaved", 16, &T::holdsUnsaved)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TPageControl::TPageControl() : TComponent("TPageControl") {}

void TPageControl::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    TagReader tag(params);
    focusRoot_ = tag.text("pages");
    posts_.init(tag, globals_, name_);
    keySets_.init(tag);
    gotos_ = tag.entries<Goto>("goto");
    enter_.init(tag.text("enter"), tag.text("enterFields"), tag.text("enterPages"));
    login_.init(tag, tableValue(globals_, "initList"));
    lists_.init(tag);
    shop_.init(tag);
    tag.finish();
    // Refuses to start where the focus root's template lets another component hear a post first.
    if (quellon::Link<quellon::services::ITemplateTexts> templates(templateManager_); templates) {
        const auto wrong =
            rootNotOpenedBy(name_, focusRoot_, [&](const std::string& name) { return templates->sharedTemplate(name); });
        if (wrong) throw std::invalid_argument(*wrong);
    }
}

void TPageControl::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case compmsg::CLICK: {
        Variant sender = quellon::objectOf(mess, "processMessage").get("sender");
        if (live(sender)) onClick(sender.object()->get("name").toText());
        break;
    }
    case datamsg::DATA_UNREAD:
        // A browse or detail of the page (messageReceiver=the controller) could not read what it shows.
        keySets_.unread(quellon::objectOf(mess, "processMessage").get("data").toI4());
        break;
    case compmsg::ACCESS_LEVEL_CHANGED:
        // A user component that lost its level (logged out, or a login that failed) shows no data any more.
        if (!loggedIn()) keySets_.clearKeySets();
        break;
    case msg::REQUEST_BEGIN:
        // A session that loads whole draws a page of its own making when it is made, before any
        // client asks: no visitor is in it, so nobody is logged in or shown data for it (the shop's
        // visitor would be logged in at the ERP, his page loaded and priced, and all of it dropped).
        // It comes from no client address; the web host gives every request one.
        noVisitor_ = requestItem(mess, IHTTPRequest::RemoteAddr).empty();
        posts_.requestBegins(noVisitor_ ? Variant() : requestOf(mess));
        if (noVisitor_) break;
        for (PagePart* part : parts_) part->beginRequest(mess);
        posts_.judgePost(mess);
        break;
    case msg::PROCESS_FORM: {
        const Variant fields = postedFields(mess);
        if (!posts_.stays(fields, mess)) break;
        for (PagePart* part : parts_) part->takePost(mess, fields);
        enter_.take([&](const std::string& field) -> std::optional<std::string> {
            if (!live(fields)) return std::nullopt;
            const Variant v = tableValue(fields, field);
            if (v.isEmpty()) return std::nullopt;
            return variantToText(v);
        });
        // A menu button the user's permissions hide never clicks: a post of it, forged or from a page
        // kept since another user's login, reaches no page, and says so.
        if (live(fields) && loggedIn())
            for (const Goto& g : gotos_)
                if (!tableValue(fields, g.button).isEmpty() && !permitted(g.panel)) {
                    deny();
                    break;
                }
        sendOnlyTo(session(), settled::PAGE, self_, name_, requestOf(mess));
        break;
    }
    case settled::PAGE:
        if (noVisitor_) break;
        for (PagePart* part : parts_) part->settle();
        if (enter_.pending()) press(enter_.button(focusedPage()));
        keySets_.loadPage(focusedPage());
        break;
    case settled::REPOST: posts_.repost(focusRoot_); break;
    case settled::RESTORE: posts_.restoreKept(mess); break;
    case msg::BEFORE_RENDER:
        posts_.drawing();
        if (noVisitor_) break;
        for (PagePart* part : parts_) part->beforeRender();
        // Key sets load before the rendering is announced, so that their browses
        // and details take part in it; one still empty here is shown at the next request.
        keySets_.loadPage(focusedPage());
        posts_.settleAnswer();
        for (PagePart* part : parts_)
            if (part->checksDrawing()) {
                sendOnlyTo(session(), settled::DRAWN, self_, name_);
                break;
            }
        break;
    case settled::DRAWN:
        for (PagePart* part : parts_) part->drawn();
        break;
    case msg::RELEASE_COMPONENT:
        found_.release();
        posts_.release();
        for (PagePart* part : parts_) part->release();
        releaseLinks();
        break;
    default: break;
    }
}

// ---- the page a post came from ----

std::string TPageControl::getResponse() {
    return "<input type=\"hidden\" name=\"" + name_ + ".form\" value=\"" + posts_.pageToken() + "\">";
}

void TPageControl::judgedPostByName(const std::string& part, const std::string& sealed, quellon::Out<int32_t> verdict,
                                    quellon::Out<Variant> share, quellon::Out<std::string> language,
                                    quellon::Out<std::string> user, quellon::Out<std::string> firstAnswer) {
    Post p = judgedPost(part, sealed);
    verdict = static_cast<int32_t>(p.verdict);
    share = p.share ? Variant(std::move(*p.share)) : Variant::null();
    language = std::move(p.language);
    user = std::move(p.user);
    firstAnswer = std::move(p.firstAnswer);
}

void TPageControl::onClick(const std::string& sender) {
    for (PagePart* part : parts_)
        // Everything after the login part acts on data: only for a logged-in user.
        if (part->click(sender) || !loggedIn()) return;
    for (const Goto& g : gotos_)
        if (text::iequals(sender, g.button)) {
            focus(g.panel);
            return keySets_.loadPage(g.panel);
        }
}

void TPageControl::userChanged(bool loggedIn) {
    posts_.loginChanged(loggedIn);
    for (PagePart* part : parts_) part->userChanged(loggedIn);
}

// ---- the session's objects ----

std::string TPageControl::focusedPage() {
    try {
        Variant args[1] = {focusRoot_};
        Variant page = session().invokeByName("getFocusedComponent", quellon::MethodOrGet, args);
        if (!live(page)) return {};
        return page.object()->invokeByName("name", quellon::PropertyGet, {}).toText();
    } catch (const std::exception&) {
        return {};
    }
}

std::string TPageControl::press(const std::string& name) {
    Variant button = component(name);
    if (!live(button) || !button.object()->get("visible").toBool() || !button.object()->get("enabled").toBool()) return {};
    std::string receiver = button.object()->get("messageReceiver").toText();
    if (receiver.empty() || text::iequals(receiver, name_)) {
        onClick(name);
        return {};
    }
    sendOnlyTo(session(), compmsg::CLICK, button, receiver);
    return receiver;
}
