// The order form against a module host and an ERP gateway of its own: what it
// keeps of the ERP's table layout, and what a post of a page it gave out may do.
#include <gtest/gtest.h>

#include <regex>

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
            SafeArray rec = SafeArray::matrix(0, 1, 0, 1);
            rec.at(0, 0) = int32_t{1};
            rec.at(0, 1) = int32_t{2};
            rec.at(1, 0) = std::string("C1");
            rec.at(1, 1) = stored;
            return Variant(std::move(rec));
        }
        if (command == "Validate") {
            Variant rec = tableValue(params, "Record");
            rec.mutableArray().at(1, 1) = tableValue(params, "NewValue");
            return quellon::makeArray({rec, std::string(), Variant()});
        }
        if (command == "SaveData") {
            if (save != Save::LostNoAnswer) stored = tableValue(params, "Rec").array().at(1, 1).toText();
            if (save != Save::Answered)
                throw quellon::AutomationError(quellon::E_FAIL, "Error 4006 - The outcome of the write is not known");
            SafeArray done = SafeArray::matrix(0, 0, 0, 0);
            done.at(0, 0) = true;
            return Variant(std::move(done));
        }
        return {};
    }
    std::map<std::string, int> calls;
    std::string stored = "Ann";  // the name the store holds
    // How SaveData answers: as it should, or not at all (its write done, or not).
    enum class Save { Answered, StoredNoAnswer, LostNoAnswer } save = Save::Answered;
    int loadFailuresAfterSave = 0;  // LoadData fails this many times once a save was asked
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

struct CustomerCard {
    CustomerCard() {
        h.session->moduleHost = host;
        h.session->components["ctl"] = Variant(control);
        h.session->texts = {{"form.tooLong", "at most %2"}, {"form.saved", "Saved."}, {"form.spent", "sent already"},
                            {"form.moved", "out of date"}, {"form.unknownPage", "not given out"},
                            {"form.yours", "Yours, not saved: %1"}};
        quellon::objectOf(h.globals).call("add", {"NF20Gateway", gateway});
        number = &h.create("QApComp.CEdit", "no");
        open = &h.create("QApComp.CButton", "bOpen");
        save = &h.create("QApComp.CButton", "bSave");
        form = quellon::make<TOrderForm>();
        form->init(h.globals, "card",
                   tableOf({{"control", "ctl"}, {"table", "18"}, {"fields", "1:No.,2:Name"}, {"buttons", "button=bSave action=save"},
                            {"open", "button=bOpen edit=no"}}));
        h.session->components["card"] = Variant(form);
        number->put("text", "C1");
        request({}, open);
    }
    // One request from the page of that token (the last page drawn unless said; an empty one for a
    // request of no page, another tab's first): the posted fields, then a click of the button, if
    // any; what the page shows after it.
    std::string request(const Fields& fields, quellon::Object* button = nullptr, const std::string* from = nullptr) {
        control->judge.judge(from ? *from : page, "ANN");
        h.send(*form, msg::REQUEST_BEGIN);
        h.post(*form, fields);
        if (button) {
            Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
            m->call("init", {compmsg::CLICK, Variant(Ref<quellon::Object>(button)), "card", 0, Variant()});
            static_cast<quellon::Object&>(*form).call("processMessage", {Variant(m)});
        }
        page = control->judge.give({"EN", "ANN", "card", {}, {}});
        const std::string drawn = h.render(*form);
        std::smatch m;
        if (std::regex_search(drawn, m, std::regex("name=\"card.form\" value=\"([0-9A-Za-z_.-]+)\""))) token = m[1];
        return drawn;
    }

    Harness h;
    Ref<FakeGateway> gateway = quellon::make<FakeGateway>();
    Ref<FakeHost> host = quellon::make<FakeHost>();
    Ref<FakeControl> control = quellon::make<FakeControl>();
    Ref<TOrderForm> form;
    quellon::Object *number = nullptr, *open = nullptr, *save = nullptr;
    std::string page, token;  // the controller's token of the last page drawn, and the form's share of it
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
// back over a save that may have been done.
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
                 {Save::LostNoAnswer, 3, "May have been saved.", "Ann"}};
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
    const std::string page = card.request({{"card.form", card.token}, {"card.h2", "Bea"}}, card.save);
    EXPECT_NE(page.find("Someone else changed this customer."), std::string::npos) << page;
    EXPECT_EQ(card.host->calls["SaveData"], 0);
}
