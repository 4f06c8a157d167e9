#pragma once
// TComponent: what the HTML-tag components share: their links to the session,
// to their user component and to their message receiver, the reading of tag
// parameters, the access-level rule, and sending events. Each class still
// binds its members in its own table; `inherited` lets a row name a member
// that the class takes from here.
#include <string>
#include <type_traits>
#include <vector>

#include "components/basic/comp_helpers.h"
#include "components/basic/user_level.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"
#include "runtime/session/helpers/component_drawing.h"
#include "runtime/session/helpers/message_receiver.h"
#include "runtime/session/helpers/session_text.h"

// A text that a tag parameter gives and the application may put in its place:
// the tag's text is the template's own, a text put is data.
struct TagText {
    std::string text;
    bool put = false;
};

// Every class derived from here binds its own processMessage and this name as
// "processMessage" and "name" in its table, and the members of its drawing
// face (its own where it has them) by their names: the session of this
// process delivers messages to it and draws it through its faces, as it
// would by name.
class TComponent : public quellon::Object, public IMessageReceiver, public IComponentDrawing {
public:
    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams,
                   quellon::InOut<std::string> replaceText) override;
    // For a class without its own: fails, and the drawing takes getResponse.
    std::string getResponseRepeat(const std::string& index) override;

    std::string name() const { return name_; }
    const std::string& receiverName() const override { return name_; }
    std::string messageReceiver() const { return messageReceiver_; }
    // Stores the name and looks the receiver up at once.
    void setMessageReceiver(const std::string& receiver);
    std::string user() const { return user_; }
    void setUser(const std::string& user);
    // The own flag, limited by the user's access level.
    bool visible() override;
    void setVisible(bool v) { visible_ = v; }
    int32_t visibleAccessLevel() const { return visibleAccessLevel_; }
    void setVisibleAccessLevel(int32_t v) { visibleAccessLevel_ = v; }
    int32_t enabledAccessLevel() const { return enabledAccessLevel_; }
    void setEnabledAccessLevel(int32_t v) { enabledAccessLevel_ = v; }
    int32_t repeatCount() const override { return repeatCount_; }
    void setRepeatCount(int32_t n) { repeatCount_ = n; }
    std::string repeatIndex() const { return repeatIndex_; }
    void setRepeatIndex(const std::string& index) override { repeatIndex_ = index; }

protected:
    explicit TComponent(std::string className);
    ~TComponent() override;

    // The name, its split, globals and the four objects taken from them.
    void initNames(const quellon::Variant& globals, const std::string& name);

    // Tag parameters, converted as every component converts them.
    static std::string textParam(const quellon::Variant& params, std::string_view key);
    static bool flagDefaultTrue(const quellon::Variant& params, std::string_view key);
    static bool flagDefaultFalse(const quellon::Variant& params, std::string_view key);
    static int32_t levelParam(const quellon::Variant& params, std::string_view key);
    static int32_t numberParam(const quellon::Variant& params, std::string_view key, int32_t fallback);
    static int32_t repeatCountParam(const quellon::Variant& params);

    int32_t messageId(const quellon::Variant& mess) const;
    // The posted fields of the request that PROCESS_FORM carries.
    quellon::Variant postedFields(const quellon::Variant& mess) const;

    // True without a user component; otherwise whether its level reaches level.
    bool levelAllows(int32_t level);
    quellon::Object& session();
    // INIT_LINKS: the user component and the receiver component, also for empty names.
    void linkUserAndReceiver();
    // The user component as the session answers for that name.
    void linkUser(const std::string& name);
    // Sends an event to the message receiver; nothing without one.
    void sendEvent(int32_t id, const quellon::Variant& data);
    std::string sessionText(const std::string& key);
    // What the receiver adds after one repeat; any failure counts as nothing.
    std::string repeatTextFromReceiver();
    // A text shown in the page, as markup or as an attribute's value. Texts of
    // the template (own) and of the text manager may hold markup on purpose;
    // any other text (put by another component or the application, posted,
    // read from the ERP) is written as typed.
    std::string shownText(const std::string& t, bool translate, bool own);
    std::string shownText(const TagText& t) { return shownText(t.text, false, !t.put); }
    // The short name, then "#" and the index inside a repeat.
    std::string fieldName(const std::string& index) const;
    void appendFieldName(std::string& out, const std::string& index) const;
    // Logs through the log manager; nothing when there is none.
    void writeLog(int32_t level, const std::string& source, const std::string& text);
    // Position-addressed repeat lists (1-based); a bad position is logged and changes nothing.
    std::string listEntry(const std::vector<std::string>& list, int32_t index, const std::string& source);
    void setListEntry(std::vector<std::string>& list, int32_t index, const std::string& value, const std::string& source);
    // RELEASE_COMPONENT: every object reference the base holds, the own one last.
    void releaseLinks();

    std::string className_;
    quellon::Variant self_;
    std::string name_, shortName_, templatePart_;
    quellon::Variant globals_, logManager_, textManager_, templateManager_;
    // The session, asked for captions at every drawing.
    quellon::Link<ISessionTexts> session_;
    std::string messageReceiver_;
    quellon::Variant receiverComp_;
    std::string user_;
    // The user component, asked for its level whenever a component decides whether it is shown or enabled.
    quellon::Link<IUserLevel> userComp_;
    bool visible_ = true;
    int32_t visibleAccessLevel_ = -1;
    int32_t enabledAccessLevel_ = -1;
    int32_t repeatCount_ = 0;
    std::string repeatIndex_;
};

// A member that T takes from its base B, as a member of T for T's table.
template <class T, class B, class R, class... P>
    requires std::is_base_of_v<B, T>
constexpr auto inherited(R (B::*fn)(P...)) -> R (T::*)(P...) {
    return fn;
}
template <class T, class B, class R, class... P>
    requires std::is_base_of_v<B, T>
constexpr auto inherited(R (B::*fn)(P...) const) -> R (T::*)(P...) const {
    return fn;
}
