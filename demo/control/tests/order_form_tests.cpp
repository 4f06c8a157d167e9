// The order form against a module host and an ERP gateway of its own: what it
// keeps of the ERP's table layout, and what a post of a page it gave out may do.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/order_form.h"
#include "demo/control/page_judge.h"
#include "demo/control/record_merge.h"
#include "demo/control/tests/scripted_module_host.h"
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
    // The form is made here, not by the harness: it is released here, as the session releases it.
    ~FormOnPage() {
        if (form) h.send(*form, msg::RELEASE_COMPONENT);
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

// Sales order SO1 with its reference and two lines, each at a version of its own, whose lines cannot
// be read while the ERP is away; PostOrder marks it in field 50000, which the header shows and a read
// asks for on its own. A line's amount is its quantity at 156.1, which the ERP keeps to the
// millionth. SaveData, InsertData and DeleteData write only on the order at the versions their page
// showed, and their answer can be lost with the write done or not: each command counted.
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
            Variant rec = tableValue(params, "Record"), lines = tableValue(params, "Lines");
            const int32_t field = tableValue(params, "FieldNo").toI4(), row = tableValue(params, "RowNo").toI4();
            const Variant value = tableValue(params, "NewValue");
            if (row) {
                demorecord::setValue(lines, field, row, value);
                if (field == 15) demorecord::setValue(lines, 29, row, value.toR8() * 156.1);
            } else {
                demorecord::setValue(rec, field, 1, value);
            }
            return quellon::makeArray({rec, lines, std::string(), Variant()});
        }
        if (command == "SaveData") {
            const Variant rec = tableValue(params, "Rec"), shown = tableValue(params, "Lines");
            if (!asHeld(rec, shown)) return changed();
            return write([&] {
                if (const std::string ref = demorecord::valueOf(rec, 11, 1).toText(); ref != reference) {
                    reference = ref;
                    version = versions++;
                }
                for (Line& l : lines) {
                    const int32_t row = demorecord::rowOf(shown, 4, Variant(l.no));
                    const double quantity = demorecord::valueOf(shown, 15, row).toR8();
                    if (quantity == l.quantity) continue;
                    l.quantity = quantity;
                    l.amount = std::round(demorecord::valueOf(shown, 29, row).toR8() * 1e6) / 1e6;
                    l.version = versions++;
                }
            });
        }
        if (command == "InsertData") {
            if (!asHeld(tableValue(params, "Header"), tableValue(params, "Lines"))) return changed();
            const int32_t no = (lines.empty() ? 0 : lines.back().no) + 10000;
            return write([&] { lines.push_back({no, 0, 0, versions++}); }, no);
        }
        if (command == "DeleteData") {
            const Variant shown = tableValue(params, "Rec");
            if (!asHeld(tableValue(params, "Header"), shown)) return changed();
            const Variant no = demorecord::valueOf(shown, 4, tableValue(params, "RowNo").toI4());
            return write([&] { std::erase_if(lines, [&](const Line& l) { return Variant(l.no) == no; }); });
        }
        if (command == "PostOrder") {
            marked = true;
            return cell(true);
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
            if (lines.empty()) return {};
            SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(lines.size()), 0, 5);
            const int32_t fields[] = {1, 3, 4, 15, 29, FormLayout::VersionField};
            for (int32_t c = 0; c < 6; ++c) a.at(0, c) = fields[c];
            for (int32_t r = 1; r <= static_cast<int32_t>(lines.size()); ++r) {
                const Line& l = lines[static_cast<size_t>(r - 1)];
                const Variant values[] = {int32_t{1}, std::string("SO1"), l.no, l.quantity, l.amount, l.version};
                for (int32_t c = 0; c < 6; ++c) a.at(r, c) = values[c];
            }
            return Variant(std::move(a));
        }
        SafeArray rec = SafeArray::matrix(0, 1, 0, 4);
        const int32_t fields[] = {1, 3, 11, 50000, FormLayout::VersionField};
        const Variant values[] = {int32_t{1}, std::string("SO1"), reference, marked, version};
        for (int32_t c = 0; c < 5; ++c) {
            rec.at(0, c) = fields[c];
            rec.at(1, c) = values[c];
        }
        return Variant(std::move(rec));
    }

    struct Line {
        int32_t no;
        double quantity, amount;
        int32_t version;
    };
    // Another clerk's save of a line's quantity.
    void saveElsewhere(size_t line, double quantity) {
        lines[line].quantity = quantity;
        lines[line].version = versions++;
    }
    std::map<std::string, int> calls;
    bool away = false, marked = false;
    std::string reference = "REF";
    int32_t version = 7;
    std::vector<Line> lines = {{10000, 1, 156.1, 8}, {20000, 2, 312.2, 9}};
    int32_t versions = 10;  // the next version the ERP gives
    // How a write is answered: as it should, or not at all, its write done or not.
    enum class Answer { Given, LostDone, LostNotDone } answer = Answer::Given;
    std::function<void(FakeOrderHost&)> meanwhile;  // another clerk's write, right after the write of the page

private:
    static Variant cell(const Variant& v) {
        SafeArray done = SafeArray::matrix(0, 0, 0, 0);
        done.at(0, 0) = v;
        return Variant(std::move(done));
    }
    static Variant changed() { return cell(quellon::makeArray({Variant("RecordChanged"), Variant()})); }
    // Whether the header and every line a page sent are at the versions the order holds now.
    bool asHeld(const Variant& header, const Variant& shown) const {
        if (demorecord::valueOf(header, FormLayout::VersionField, 1).toI4() != version) return false;
        const int32_t count = shown.isArray() ? shown.array().ubound(1) : 0;
        if (count != static_cast<int32_t>(lines.size())) return false;
        for (int32_t r = 1; r <= count; ++r)
            if (demorecord::valueOf(shown, FormLayout::VersionField, r).toI4() != lines[static_cast<size_t>(r - 1)].version)
                return false;
        return true;
    }
    Variant write(const std::function<void()>& apply, const Variant& done = true) {
        if (answer != Answer::LostNotDone) apply();
        if (meanwhile) meanwhile(*this);
        if (answer != Answer::Given) throw ScriptedModuleHost::inDoubt();
        return cell(done);
    }
};

struct SalesOrder : FormOnPage {
    SalesOrder() : FormOnPage("so") {
        h.session->moduleHost = host;
        Variant init = newTable();
        tableAdd(init, "Table36ToProcessField", "50000");
        quellon::objectOf(h.globals).call("add", {"initList", init});
        h.session->texts["form.postedAlready"] = "%1 is marked already.";
        h.session->texts["form.saveFailed"] = "Not saved.";
        h.session->texts["form.lineDeleted"] = "Line deleted.";
        h.session->texts["form.notDeleted"] = "Not deleted.";
        h.session->texts["form.noNewLine"] = "No new line.";
        listenersOnly = true;
        post = &h.create("QApComp.CButton", "bPost");
        save = &h.create("QApComp.CButton", "bSave");
        newLine = &h.create("QApComp.CButton", "bNewLine");
        deleteLine = &h.create("QApComp.CButton", "bDeleteLine");
        start({{"control", "ctl"}, {"table", "36"}, {"lineTable", "37"}, {"docType", "1"}, {"fields", "3:No.,11:Reference"},
               {"lineFields", "4:Line,15:Quantity,29:Amount"},
               {"buttons", "button=bPost action=post; button=bSave action=save; button=bNewLine action=newline; "
                           "button=bDeleteLine action=deleteline"},
               {"open", "button=bOpen edit=no"}});
        number->put("text", "SO1");
    }
    Ref<FakeOrderHost> host = quellon::make<FakeOrderHost>();
    quellon::Object *post = nullptr, *save = nullptr, *newLine = nullptr, *deleteLine = nullptr;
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

// A line save whose answer was lost is told by what the ERP holds of the values it wrote, not by the
// versions (the write itself changes them): saved where it holds them (the amount the rules worked out
// as the ERP rounded it), not saved where it holds what the page showed, and changed by another user
// only where it holds another's value. Nothing is written back.
TEST(OrderForm, ALineSaveInDoubtIsToldWhatTheErpHoldsOfIt) {
    registerComponentClasses();
    using Answer = FakeOrderHost::Answer;
    const auto otherLine = [](FakeOrderHost& h) { h.saveElsewhere(1, 7); };
    const auto sameLine = [](FakeOrderHost& h) { h.saveElsewhere(0, 9); };
    const struct {
        const char* what;
        Answer answer;
        std::function<void(FakeOrderHost&)> meanwhile;
        const char* said;
        double stored;
        bool yours;  // the clerk's value stands beside its box
    } cases[] = {{"stored", Answer::LostDone, {}, "Saved.", 3, false},
                 {"not stored", Answer::LostNotDone, {}, "Not saved.", 1, false},
                 {"stored, another line saved after it", Answer::LostDone, otherLine, "Saved.", 3, false},
                 {"not stored, another line saved", Answer::LostNotDone, otherLine, "Changed since.", 1, true},
                 {"stored, the same line saved after it", Answer::LostDone, sameLine, "Changed meanwhile.", 9, true}};
    for (const auto& c : cases) {
        SalesOrder order;
        order.request({}, order.open);
        order.host->answer = c.answer;
        order.host->meanwhile = c.meanwhile;
        const std::string page = order.request({{"so.form", order.token}, {"so.l1.f15", "3"}}, order.save);
        EXPECT_NE(page.find(c.said), std::string::npos) << c.what << "\n" << page;
        EXPECT_EQ(order.host->lines[0].quantity, c.stored) << c.what;
        EXPECT_EQ(order.host->calls["SaveData"], 1) << c.what << ": nothing written back";
        EXPECT_EQ(page.find("Yours, not saved: 3") != std::string::npos, c.yours) << c.what << "\n" << page;
    }
}

// New line and Delete line act only on the order as their page showed it: pressed on a page drawn
// before another clerk's save of the line, or before his new line, they do nothing and show the order
// as it stands. One whose answer was lost is told by whether the line is there.
TEST(OrderForm, NewLineAndDeleteLineActOnlyOnTheOrderTheirPageShowed) {
    registerComponentClasses();
    {
        SalesOrder order;
        order.request({}, order.open);
        order.host->saveElsewhere(1, 7);
        std::string page = order.request({{"so.form", order.token}, {"so.sel", "2"}}, order.deleteLine);
        EXPECT_NE(page.find("Changed since."), std::string::npos) << page;
        ASSERT_EQ(order.host->lines.size(), 2u);
        EXPECT_NE(page.find("name=\"so.l2.f15\" value=\"7\""), std::string::npos) << "shown as it stands\n" << page;
        // Another clerk's new line since the page: no line of this page is made.
        order.host->lines.push_back({30000, 0, 0, order.host->versions++});
        page = order.request({{"so.form", order.token}}, order.newLine);
        EXPECT_NE(page.find("Changed since."), std::string::npos) << page;
        EXPECT_EQ(order.host->lines.size(), 3u);
        EXPECT_EQ(order.host->calls["InsertData"], 1);
    }
    using Answer = FakeOrderHost::Answer;
    const struct {
        const char* what;
        bool deletes;
        Answer answer;
        const char* said;
        size_t lines;
    } cases[] = {{"delete, done", true, Answer::LostDone, "Line deleted.", 1},
                 {"delete, not done", true, Answer::LostNotDone, "Not deleted.", 2},
                 {"new line, done", false, Answer::LostDone, "", 3},
                 {"new line, not done", false, Answer::LostNotDone, "No new line.", 2}};
    for (const auto& c : cases) {
        SalesOrder order;
        order.request({}, order.open);
        order.host->answer = c.answer;
        const std::string page = c.deletes ? order.request({{"so.form", order.token}, {"so.sel", "2"}}, order.deleteLine)
                                           : order.request({{"so.form", order.token}}, order.newLine);
        EXPECT_EQ(order.host->lines.size(), c.lines) << c.what;
        if (*c.said) {
            EXPECT_NE(page.find(c.said), std::string::npos) << c.what << "\n" << page;
        }
        EXPECT_EQ(page.find("Changed"), std::string::npos) << c.what << "\n" << page;
        // The page shows the lines the ERP holds.
        EXPECT_EQ(page.find("name=\"so.l" + std::to_string(c.lines + 1) + ".f15\""), std::string::npos) << c.what;
        EXPECT_NE(page.find("name=\"so.l" + std::to_string(c.lines) + ".f15\""), std::string::npos) << c.what;
    }
}

TEST(OrderForm, ATagWrittenWronglyStopsItsStartAndSaysWhy) {
    registerComponentClasses();
    Harness h;
    auto start = [&](const std::string& key, const std::string& value) -> std::string {
        Ref<TOrderForm> form = quellon::make<TOrderForm>();
        std::string said = "started";
        try {
            form->init(h.globals, "card", tableOf({{"control", "ctl"}, {"table", "18"}, {key, value}}));
        } catch (const std::invalid_argument& e) {
            said = e.what();
        }
        // The session releases a component whose start failed as any other.
        h.send(*form, msg::RELEASE_COMPONENT);
        return said;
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
