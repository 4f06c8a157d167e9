// The order form against a module host and an ERP gateway of its own: what it
// keeps of the ERP's table layout, and what a post of a page it gave out may do.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/order_form.h"
#include "demo/control/page_judge.h"
#include "platform/automation/factory.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// GetTableInfo of the customer table: No. holds 20 characters, Name 30. The first calls fail while failures last.
class FakeGateway final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeGateway>("Test.OrderFormGateway", "{6E0B2A41-7C3D-4F58-9A1E-2B4C6D8E0F13}")
                .method("GetTableInfo", 1, &FakeGateway::GetTableInfo);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void GetTableInfo(int32_t, quellon::InOut<Variant> info, quellon::InOut<Variant> ret) {
        ++asked;
        if (failures > 0) {
            --failures;
            ret = Variant(int32_t{5000});
            return;
        }
        SafeArray rows = SafeArray::matrix(1, 2, 0, 4);
        const std::pair<int32_t, const char*> fields[] = {{1, "No."}, {2, "Name"}};
        for (int32_t r = 1; r <= 2; ++r) {
            rows.at(r, 0) = fields[r - 1].first;
            rows.at(r, 1) = std::string(fields[r - 1].second);
            rows.at(r, 4) = r == 1 ? int32_t{21} : int32_t{31};
        }
        info = Variant(std::move(rows));
        ret = Variant(int32_t{0});
    }
    int failures = 0, asked = 0;
};

// LoadData gives customer C1, Validate takes any value, SaveData stores: each counted.
class FakeHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeHost>("Test.OrderFormHost", "{9A4C1E73-2B5D-4E60-8F17-3C5D7E9F1A24}")
                .method("makeCalcResultSet", 1, &FakeHost::makeCalcResultSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant makeCalcResultSet(const std::string& command, const Variant& params, const Variant&, const Variant&) {
        ++calls[command];
        if (command == "LoadData" && calls["SaveData"] > 0 && loadFailuresAfterSave > 0) {
            --loadFailuresAfterSave;
            throw quellon::AutomationError(quellon::RPC_E_DISCONNECTED, "The object's process has disconnected");
        }
        if (command == "LoadData") {
            SafeArray rec = SafeArray::matrix(0, 1, 0, 2);
            rec.at(0, 0) = int32_t{1};
            rec.at(0, 1) = int32_t{2};
            rec.at(0, 2) = FormLayout::VersionField;
            rec.at(1, 0) = std::string("C1");
            rec.at(1, 1) = stored;
            rec.at(1, 2) = version;
            return Variant(std::move(rec));
        }
        if (command == "Validate") {
            if (validateFails) return {};
            Variant rec = tableValue(params, "Record");
            rec.mutableArray().at(1, 1) = tableValue(params, "NewValue");
            return quellon::makeArray({rec, std::string(), Variant()});
        }
        if (command == "SaveData") {
            // The ERP writes the record only at the version the form read it at.
            const Variant rec = tableValue(params, "Rec");
            if (rec.array().at(1, 2).toI4() != version) return quellon::makeArray({Variant("RecordChanged"), Variant()});
            if (save == Save::Refused)
                throw quellon::AutomationError(quellon::E_FAIL, "Error 4000 - Unknown error (PutRecords, Table 18)");
            if (save != Save::LostNoAnswer) {
                stored = rec.array().at(1, 1).toText();
                ++version;
            }
            // Another clerk's save lands before the form could ask what became of this one.
            if (!othersAfter.empty()) {
                stored = othersAfter;
                ++version;
            }
            if (save != Save::Answered)
                throw quellon::AutomationError(quellon::XACT_E_INDOUBT, "Error 4006 - The outcome of the write is not known");
            SafeArray done = SafeArray::matrix(0, 0, 0, 0);
            done.at(0, 0) = true;
            return Variant(std::move(done));
        }
        return {};
    }
    std::map<std::string, int> calls;
    std::string stored = "Ann";  // the name the store holds
    int32_t version = 7;         // and the record's version
    std::string othersAfter;     // a name another clerk saves right after a save
    // How SaveData answers: as it should, not at all (its write done, or not), or with a failure that
    // wrote nothing (the ERP refused it, or it was never sent).
    enum class Save { Answered, StoredNoAnswer, LostNoAnswer, Refused } save = Save::Answered;
    int loadFailuresAfterSave = 0;  // LoadData fails this many times once a save was asked
    bool validateFails = false;     // Validate gets no answer (the pool or its connector gone)
};

// A logged-in page controller, as far as the form asks: it judges each post against the
// page it drew, as the real one does when a request begins.
class FakeControl final : public quellon::Object, public IPageJudge {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeControl>("Test.OrderFormControl", "{2D7F9B35-4E1A-4C82-B6D0-5E7A9C1B3D46}")
                .get("loggedIn", 10, &FakeControl::loggedIn)
                .get("userId", 11, &FakeControl::userId);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool loggedIn() const { return true; }
    std::string userId() const { return "ANN"; }

    Post judgedPost(const std::string& part, const std::string& sealed) override { return judge.postFor(part, sealed); }
    std::string sealShare(const std::string& part, const std::string& share) override { return judge.seal(part, share); }
    std::string digest(const std::string& place, const std::string& value) override { return judge.digest(place, value); }
    void keepAnswer(const std::string& part, const std::string& said) override { judge.keepAnswer(part, said); }
    void holdsUnsaved(const std::string&, const std::string& record) override { unsaved = record; }

    PageJudge judge;
    std::string unsaved;
};

const std::string noPage;

// A form on the pages of a logged-in controller, with a gateway and the texts its tests read.
struct FormOnPage {
    explicit FormOnPage(std::string formName) : name(std::move(formName)) {
        h.session->components["ctl"] = Variant(control);
        h.session->texts = {{"form.tooLong", "at most %2"}, {"form.saved", "Saved."}, {"form.spent", "sent already"},
                            {"form.moved", "out of date"}, {"form.unknownPage", "not given out"},
                            {"form.changedElsewhere", "Changed since."}, {"form.saveOvertaken", "Changed meanwhile."},
                            {"form.yours", "Yours, not saved: %1"}, {"form.posted", "Marked for posting."},
                            {"form.unreadPage", "This page could not show the lines."},
                            {"login.unavailable", "The ERP cannot be reached."}};
        quellon::objectOf(h.globals).call("add", {"NF20Gateway", gateway});
        number = &h.create("QApComp.CEdit", "no");
        open = &h.create("QApComp.CButton", "bOpen");
    }
    void start(const Fields& tag) {
        form = quellon::make<TOrderForm>();
        form->init(h.globals, name, tableOf(tag));
        h.session->components[name] = Variant(form);
    }
    // One request from the page of that token (the last page drawn unless said; an empty one for a
    // request of no page, another tab's first): the posted fields, then a click of the button, if
    // any; what the page shows after it.
    std::string request(const Fields& fields, quellon::Object* button = nullptr, const std::string* from = nullptr) {
        control->judge.judge(from ? *from : page, "ANN");
        if (!listenersOnly) h.send(*form, msg::REQUEST_BEGIN);
        h.post(*form, fields);
        if (button) {
            Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
            m->call("init", {compmsg::CLICK, Variant(Ref<quellon::Object>(button)), name, 0, Variant()});
            static_cast<quellon::Object&>(*form).call("processMessage", {Variant(m)});
        }
        page = control->judge.give({"EN", "ANN", name, {}, {}});
        const std::string drawn = h.render(*form);
        std::smatch m;
        if (std::regex_search(drawn, m, std::regex("name=\"" + name + ".form\" value=\"([0-9A-Za-z_.-]+)\""))) token = m[1];
        return drawn;
    }

    Harness h;
    Ref<FakeGateway> gateway = quellon::make<FakeGateway>();
    Ref<FakeControl> control = quellon::make<FakeControl>();
    Ref<TOrderForm> form;
    std::string name;
    bool listenersOnly = false;  // REQUEST_BEGIN reaches only the listeners the application names (the demo's)
    quellon::Object *number = nullptr, *open = nullptr;
    std::string page, token;  // the controller's token of the last page drawn, and the form's share of it
};

struct CustomerCard : FormOnPage {
    CustomerCard() : FormOnPage("card") {
        h.session->moduleHost = host;
        save = &h.create("QApComp.CButton", "bSave");
        start({{"control", "ctl"}, {"table", "18"}, {"fields", "1:No.,2:Name"}, {"buttons", "button=bSave action=save"},
               {"open", "button=bOpen edit=no"}});
        number->put("text", "C1");
        request({}, open);
    }
    Ref<FakeHost> host = quellon::make<FakeHost>();
    quellon::Object* save = nullptr;
};

// Sales order SO1 with its reference and two lines, whose lines cannot be read while the ERP is away;
// PostOrder marks it in field 50000, which the header shows and a read asks for on its own: each
// command counted.
class FakeOrderHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeOrderHost>("Test.OrderHost", "{4B8D2F61-3A7C-4E19-9D05-6C2E8A4B1F37}")
                .method("makeCalcResultSet", 1, &FakeOrderHost::makeCalcResultSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant makeCalcResultSet(const std::string& command, const Variant& params, const Variant&, const Variant&) {
        ++calls[command];
        if (command == "Validate") {
            Variant rec = tableValue(params, "Record");
            SafeArray& r = rec.mutableArray();
            for (int32_t c = r.lbound(2); c <= r.ubound(2); ++c)
                if (r.at(0, c).toI4() == tableValue(params, "FieldNo").toI4()) r.at(1, c) = tableValue(params, "NewValue");
            return quellon::makeArray({rec, tableValue(params, "Lines"), std::string(), Variant()});
        }
        if (command == "SaveData") return quellon::makeArray({Variant(true)});
        if (command == "PostOrder") {
            marked = true;
            SafeArray done = SafeArray::matrix(0, 0, 0, 0);
            done.at(0, 0) = true;
            return Variant(std::move(done));
        }
        if (command != "LoadData") return {};
        const Variant asked = tableValue(params, "Fields");
        if (asked.isArray() && asked.array().size() == 1 && asked.array().at(asked.array().lbound(1)).toI4() == 50000) {
            SafeArray mark = SafeArray::matrix(0, 1, 0, 0);
            mark.at(0, 0) = int32_t{50000};
            mark.at(1, 0) = marked;
            return Variant(std::move(mark));
        }
        if (tableValue(params, "TableNo").toI4() == 37) {
            if (away) throw std::runtime_error("the pool is gone");
            SafeArray lines = SafeArray::matrix(0, 2, 0, 3);
            const int32_t fields[] = {1, 3, 4, 15};
            for (int32_t c = 0; c < 4; ++c) lines.at(0, c) = fields[c];
            for (int32_t r = 1; r <= 2; ++r) {
                lines.at(r, 0) = int32_t{1};
                lines.at(r, 1) = std::string("SO1");
                lines.at(r, 2) = int32_t{10000 * r};
                lines.at(r, 3) = double(r);
            }
            return Variant(std::move(lines));
        }
        SafeArray rec = SafeArray::matrix(0, 1, 0, 3);
        const int32_t fields[] = {1, 3, 11, 50000};
        for (int32_t c = 0; c < 4; ++c) rec.at(0, c) = fields[c];
        rec.at(1, 0) = int32_t{1};
        rec.at(1, 1) = std::string("SO1");
        rec.at(1, 2) = std::string("REF");
        rec.at(1, 3) = marked;
        return Variant(std::move(rec));
    }
    std::map<std::string, int> calls;
    bool away = false, marked = false;
};

struct SalesOrder : FormOnPage {
    SalesOrder() : FormOnPage("so") {
        h.session->moduleHost = host;
        Variant init = newTable();
        tableAdd(init, "Table36ToProcessField", "50000");
        quellon::objectOf(h.globals).call("add", {"initList", init});
        h.session->texts["form.postedAlready"] = "%1 is marked already.";
        listenersOnly = true;
        post = &h.create("QApComp.CButton", "bPost");
        start({{"control", "ctl"}, {"table", "36"}, {"lineTable", "37"}, {"docType", "1"}, {"fields", "3:No.,11:Reference"},
               {"lineFields", "4:Line,15:Quantity"}, {"buttons", "button=bPost action=post"}, {"open", "button=bOpen edit=no"}});
        number->put("text", "SO1");
    }
    Ref<FakeOrderHost> host = quellon::make<FakeOrderHost>();
    quellon::Object* post = nullptr;
};

}  // namespace

TEST(OrderForm, AFailedTableLayoutIsAskedAgainAndAGoodOneIsKept) {
    registerComponentClasses();
    CustomerCard card;
    card.gateway->failures = 1;
    const std::string tooLong(31, 'N');
    // The failure leaves the length unknown for this value only.
    std::string page = card.request({{"card.form", card.token}, {"card.h2", tooLong}});
    EXPECT_EQ(card.gateway->asked, 1);
    EXPECT_FALSE(page.find("at most") != std::string::npos) << page;
    page = card.request({{"card.form", card.token}, {"card.h2", tooLong + "M"}});
    EXPECT_NE(page.find("Name: at most 30"), std::string::npos) << page;
    EXPECT_EQ(card.gateway->asked, 2);
    card.request({{"card.form", card.token}, {"card.h2", tooLong + "MM"}});
    EXPECT_EQ(card.gateway->asked, 2) << "the good answer is kept";
}

TEST(OrderForm, APageIsPostedOnceAndOnlyWhileItShowsWhatTheSessionHolds) {
    registerComponentClasses();
    CustomerCard card;
    const std::string first = card.page, firstShare = card.token;
    std::string page = card.request({{"card.form", firstShare}, {"card.h2", "Bea"}}, card.save);
    EXPECT_EQ(card.host->calls["SaveData"], 1);
    EXPECT_NE(page.find("Saved."), std::string::npos) << page;
    // The same post again (a reload, a double-click): nothing is taken or saved, and the answer is the first one's.
    page = card.request({{"card.form", firstShare}, {"card.h2", "Cid"}}, card.save, &first);
    EXPECT_EQ(card.host->calls["SaveData"], 1);
    EXPECT_NE(page.find("Saved."), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"Bea\""), std::string::npos) << page;
    // A share of another page, or none: nothing is taken.
    for (const Fields& forged : {Fields{{"card.form", firstShare}, {"card.h2", "Cid"}}, Fields{{"card.h2", "Cid"}}}) {
        page = card.request(forged, card.save);
        EXPECT_EQ(card.host->calls["SaveData"], 1);
        EXPECT_NE(page.find("value=\"Bea\""), std::string::npos) << page;
    }
    // A page given out before another tab opened the record again still names it; the session's record is the same.
    const std::string older = card.page, olderShare = card.token;
    card.request({}, nullptr, &noPage);
    card.request({}, card.open);
    page = card.request({{"card.form", olderShare}, {"card.h2", "Dan"}}, card.save, &older);
    EXPECT_EQ(card.host->calls["SaveData"], 2);
    EXPECT_NE(page.find("value=\"Dan\""), std::string::npos) << page;
}

// A save whose answer did not come is told by what the ERP holds: saved, or not saved with nothing
// written; when the record cannot be read in time, that it may have been saved. Nothing is written
// back over a save that may have been done. A save that certainly wrote nothing is told so, whether
// or not the record can be read.
TEST(OrderForm, ASaveWithoutAnAnswerIsToldWhatTheErpHolds) {
    registerComponentClasses();
    using Save = FakeHost::Save;
    const struct {
        Save save;
        int loadFailures;
        const char* said;
        const char* stored;
    } cases[] = {{Save::StoredNoAnswer, 0, "Saved.", "Bea"},
                 {Save::LostNoAnswer, 0, "Not saved.", "Ann"},
                 {Save::StoredNoAnswer, 3, "May have been saved.", "Bea"},
                 {Save::LostNoAnswer, 3, "May have been saved.", "Ann"},
                 {Save::Refused, 0, "Not saved.", "Ann"},
                 {Save::Refused, 3, "Not saved.", "Ann"}};
    for (const auto& c : cases) {
        CustomerCard card;
        card.h.session->texts["form.saveFailed"] = "Not saved.";
        card.h.session->texts["form.saveInDoubt"] = "May have been saved.";
        card.host->save = c.save;
        card.host->loadFailuresAfterSave = c.loadFailures;
        const std::string page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
        EXPECT_NE(page.find(c.said), std::string::npos) << c.said << "\n" << page;
        EXPECT_EQ(card.host->stored, c.stored) << c.said;
        EXPECT_EQ(card.host->calls["SaveData"], 1) << c.said;
    }
}

// A save carries the version of the record its page showed: a record another clerk saved since is
// not written, and shown as it stands with its user's value beside; a save whose answer failed is
// told by what the ERP holds, and nothing is ever written back over another clerk's save.
TEST(OrderForm, ASaveLandsOnlyOnTheVersionItsPageShowedAndNothingIsWrittenBack) {
    registerComponentClasses();
    using Save = FakeHost::Save;
    const struct {
        const char* what;
        bool savedBefore;  // another clerk saved Zed after the page was drawn, before the save
        Save save;
        const char* after;  // what another clerk saves right after this save
        const char* said;
    } cases[] = {{"refused: changed since", true, Save::Answered, "", "Changed since."},
                 {"done, answer lost, another's save after it", false, Save::StoredNoAnswer, "Zed", "Changed meanwhile."},
                 {"not done, answer lost, another's save", false, Save::LostNoAnswer, "Zed", "Changed meanwhile."}};
    for (const auto& c : cases) {
        CustomerCard card;
        card.host->save = c.save;
        card.host->othersAfter = c.after;
        if (c.savedBefore) {
            card.host->stored = "Zed";
            ++card.host->version;
        }
        const std::string page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
        EXPECT_NE(page.find(c.said), std::string::npos) << c.what << "\n" << page;
        EXPECT_EQ(card.host->stored, "Zed") << c.what;
        EXPECT_EQ(card.host->calls["SaveData"], 1) << c.what << ": nothing written back";
        EXPECT_NE(page.find("value=\"Zed\""), std::string::npos) << c.what << "\n" << page;
        EXPECT_NE(page.find("Yours, not saved: Bea"), std::string::npos) << c.what << "\n" << page;
    }
}

// A post of a page of a session that ended names the record it would have written: its Save, its
// Post, or Enter in its boxes, but not Open, New or Enter in the number box with another number.
TEST(OrderForm, APostOfAnEndedSessionNamesTheRecordItWouldHaveWritten) {
    registerComponentClasses();
    SalesOrder order;
    const struct {
        Fields fields;
        const char* named;
    } cases[] = {{{{"bPost", "Post"}}, "SO1"},
                 {{{"enter", "1"}, {"no", "SO1"}}, "SO1"},
                 {{{"enter", "1"}, {"no", ""}}, "SO1"},
                 {{{"enter", "1"}, {"no", "SO2"}}, ""},
                 {{{"bOpen", "Open"}, {"no", "SO1"}}, ""},
                 {{{"so.h11", "X"}}, ""}};
    for (const auto& c : cases) {
        const std::string named = order.form->endedWrite(tableOf(c.fields), "SO1|10000,20000\n\n", "enter");
        EXPECT_EQ(named, c.named) << (c.fields.empty() ? "" : c.fields.begin()->first);
    }
    EXPECT_EQ(order.form->endedWrite(tableOf({{"bPost", "Post"}}), "", "enter"), "") << "a page that showed no order";
}

// A value that the ERP could not check is not called wrong: the form says why nothing was saved and
// that trying again may do; a Save once the ERP answers saves it as it stands in its box.
TEST(OrderForm, AValueTheErpCouldNotCheckIsNotToldToBeCorrected) {
    registerComponentClasses();
    CustomerCard card;
    card.h.session->texts["form.notSaved"] = "Correct the marked fields.";
    card.h.session->texts["form.notSavedUnchecked"] = "Not checked: try again.";
    card.host->validateFails = true;
    std::string page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
    EXPECT_NE(page.find("Not checked: try again."), std::string::npos) << page;
    EXPECT_EQ(page.find("Correct the marked fields."), std::string::npos) << page;
    EXPECT_EQ(card.host->calls["SaveData"], 0);
    card.host->validateFails = false;
    page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
    EXPECT_NE(page.find("Saved."), std::string::npos) << page;
    EXPECT_EQ(card.host->stored, "Bea");
}

// What the page showed comes back as a digest of each value: a page of a thousand lines posts
// a few bytes a value, and a value changed in another tab since is still told from one its user changed.
TEST(OrderForm, ItsPageCarriesADigestOfEachValueNotTheValues) {
    registerComponentClasses();
    CustomerCard card;
    const std::string name(30, 'N');
    card.host->stored = name;
    card.request({}, card.open);
    EXPECT_EQ(card.token.find(name), std::string::npos) << card.token;
    const std::string drawn = card.page, share = card.token;
    // Another tab saves another name meanwhile; this page's user changed nothing: nothing is written.
    card.host->stored = "Zed";
    card.request({}, nullptr, &noPage);
    card.request({}, card.open);
    std::string page = card.request({{"card.form", share}, {"card.h2", name}}, card.save, &drawn);
    EXPECT_EQ(card.host->stored, "Zed") << page;
    EXPECT_NE(page.find("value=\"Zed\""), std::string::npos) << page;
    // What he types over it is his, beside the other tab's value, and not saved.
    const std::string again = card.page, againShare = card.token;
    card.host->stored = "Yul";
    card.request({}, nullptr, &noPage);
    card.request({}, card.open);
    page = card.request({{"card.form", againShare}, {"card.h2", "Bea"}}, card.save, &again);
    EXPECT_EQ(card.host->stored, "Yul") << page;
    EXPECT_NE(page.find("Yours, not saved: Bea"), std::string::npos) << page;
}

// The tag names each value of its buttons; a misspelt attribute, a positional entry or an action
// the form does not know stops its start and quotes it, rather than leaving a button dead.
// An order whose lines could not be read shows none, offers no Post and posts nothing from that
// page, whatever its header showed; the next page reads them again and acts on what it shows. The
// order is marked for posting once: a Post of it marked already writes nothing.
TEST(OrderForm, APageThatCouldNotReadTheLinesActsOnNothingAndAnOrderIsMarkedOnce) {
    registerComponentClasses();
    SalesOrder order;
    order.host->away = true;
    std::string page = order.request({}, order.open);
    EXPECT_NE(page.find("The ERP cannot be reached."), std::string::npos) << page;
    EXPECT_EQ(page.find("class=\"lines\""), std::string::npos) << page;
    EXPECT_NE(page.find("REF"), std::string::npos) << "the header that was read\n" << page;
    EXPECT_FALSE(order.post->get("enabled").toBool()) << "no Post is offered";
    // The ERP is back, but the page posted showed no lines: its Post marks nothing.
    order.host->away = false;
    page = order.request({{"so.form", order.token}}, order.post);
    EXPECT_EQ(order.host->calls["PostOrder"], 0) << page;
    EXPECT_NE(page.find("This page could not show the lines."), std::string::npos) << page;
    EXPECT_NE(page.find("class=\"lines\""), std::string::npos) << "read again, they are shown\n" << page;
    EXPECT_TRUE(order.post->get("enabled").toBool());
    // The page that shows them posts; a Post of the order marked already writes nothing.
    page = order.request({{"so.form", order.token}}, order.post);
    EXPECT_EQ(order.host->calls["PostOrder"], 1) << page;
    EXPECT_NE(page.find("Marked for posting."), std::string::npos) << page;
    page = order.request({{"so.form", order.token}}, order.post);
    EXPECT_EQ(order.host->calls["PostOrder"], 1) << page;
    EXPECT_NE(page.find("SO1 is marked already."), std::string::npos) << page;
    // Nor is what was typed on it: it stays in its box, not saved.
    page = order.request({{"so.form", order.token}, {"so.h11", "NEWREF"}}, order.post);
    EXPECT_EQ(order.host->calls["SaveData"], 0) << page;
    EXPECT_EQ(order.host->calls["PostOrder"], 1) << page;
    EXPECT_NE(page.find("SO1 is marked already."), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"NEWREF\""), std::string::npos) << page;
}

TEST(OrderForm, ATagWrittenWronglyStopsItsStartAndSaysWhy) {
    registerComponentClasses();
    Harness h;
    auto start = [&](const std::string& key, const std::string& value) -> std::string {
        Ref<TOrderForm> form = quellon::make<TOrderForm>();
        try {
            form->init(h.globals, "card", tableOf({{"control", "ctl"}, {"table", "18"}, {key, value}}));
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "started";
    };
    EXPECT_EQ(start("buttons", "button=bSave action=save;\n  button=bNew action=new"), "started");
    EXPECT_EQ(start("open", "button=bOpen edit=no"), "started");
    const std::vector<std::pair<std::string, std::vector<std::string>>> wrong = {
        {"buttons", {"bSave:save", "The order form's buttons entry \"bSave:save\" has", "buttons=\"button=… action=…\""}},
        {"buttons", {"button=bSave action=sav", "entry for bSave names action=sav, which is none of"}},
        {"buttons", {"button=bSave", "lacks action="}},
        {"open", {"bOpen:no", "open=\"button=… edit=…\""}},
        {"open", {"button=bOpen edit=no; button=bOpen2 edit=no2", "The order form takes one open entry"}},
        {"opne", {"button=bOpen edit=no", "The order form's tag has opne=\"button=bOpen edit=no\", which none of its parts takes"}},
    };
    for (const auto& [key, expected] : wrong) {
        const std::string said = start(key, expected[0]);
        for (size_t i = 1; i < expected.size(); ++i) EXPECT_NE(said.find(expected[i]), std::string::npos) << said;
    }
}

// A form words a text its own way where the application has its own text for it: the customer
// card speaks of a customer where the order forms speak of an order.
TEST(OrderForm, AFormsOwnWordingComesBeforeTheCommonText) {
    registerComponentClasses();
    CustomerCard card;
    card.h.session->texts["form.changedElsewhere"] = "Someone else changed this order.";
    card.h.session->texts["card.form.changedElsewhere"] = "Someone else changed this customer.";
    card.host->stored = "Zed";
    ++card.host->version;
    const std::string page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
    EXPECT_NE(page.find("Someone else changed this customer."), std::string::npos) << page;
    EXPECT_EQ(card.host->stored, "Zed");
}
