// The page controller as its users reach it: the session of this process
// through its receiver face, another process by name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "components/basic/tests/comp_fakes.h"
#include "components/data/cbrowse.h"
#include "components/data/ckeyset.h"
#include "demo/control/basket_store.h"
#include "demo/control/page_control.h"
#include "demo/control/session_objects.h"
#include "demo/control/tests/scripted_module_host.h"
#include "lib/ihttp.h"
#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "platform/automation/tests/by_name_only.h"
#include "platform/os/clock.h"
#include "platform/rpc/tests/private_runtime_dir.h"
#include "runtime/session/tests/session_fakes.h"

using quellon::Ref;
using quellon::Variant;

namespace {

constexpr int32_t CLICK = 100;

// What the users of a page see after the clicks: whether the controller has a
// user logged in, who is greeted, the focus and the other messages it sent.
std::vector<std::string> clicksSeen(bool byName) {
    Harness h;
    h.session->moduleHost = quellon::make<TestModuleHost>();
    h.create("QApComp.CUser", "user");
    auto& name = h.create("QApComp.CEdit", "name");
    auto& password = h.create("QApComp.CEdit", "pw");
    auto& login = h.create("QApComp.CButton", "go");
    auto& logout = h.create("QApComp.CButton", "out");
    h.create("QApComp.CLabel", "who", {{"translate", "false"}});
    Ref<TPageControl> control = quellon::make<TPageControl>();
    control->init(h.globals, "pc",
                  tableOf({{"user", "user"}, {"nameEdit", "name"}, {"passwordEdit", "pw"}, {"loginButton", "go"},
                           {"logoutButton", "out"}, {"fields", "F1,Level"}, {"levelKey", "Level"}, {"who", "who"},
                           {"whoFields", "F1"}, {"loginPanel", "login"}, {"startPanel", "start"}}));
    // Another process holds a proxy; the session of this one, the object itself.
    const Variant reached = byName ? Variant(quellon::make<quellon::doubles::ByNameOnly>(control)) : Variant(control);
    h.session->components["pc"] = reached;

    std::vector<std::string> seen;
    auto click = [&](quellon::Object& button) {
        Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {CLICK, Variant(Ref<quellon::Object>(&button)), "pc", 0, Variant()});
        if (byName) {
            reached.object()->call("processMessage", {Variant(m)});
        } else {
            auto* receiver = quellon::query<IMessageReceiver>(control.get());
            receiver->processMessage(Variant(m));
        }
        std::string sent;
        for (const Sent& s : h.session->sent) sent += std::to_string(s.id) + ">" + s.receiver + " ";
        h.session->sent.clear();
        seen.push_back(std::to_string(reached.object()->get("loggedIn").toBool()) + " " +
                       h.session->components["who"].object()->get("text").toText() + " | " + sent);
    };
    name.put("text", "anna");
    password.put("text", "wrong");
    click(login);
    password.put("text", "secret");
    click(login);
    click(logout);
    h.send(*control, 80);
    return seen;
}

}  // namespace

TEST(PageControl, ItsUsersReachItByNameAsEarlyBound) {
    TestModuleHost::users["anna"] = {"secret", {{"F1", Variant("Anna")}, {"Level", Variant(int32_t{3})}}};
    registerComponentClasses();
    const std::vector<std::string> early = clicksSeen(false);
    EXPECT_EQ(clicksSeen(true), early);
    ASSERT_EQ(early.size(), 3u);
    EXPECT_EQ(early[0].substr(0, 3), "0  ");
    EXPECT_EQ(early[1].substr(0, 7), "1 Anna ");
    EXPECT_EQ(early[2].substr(0, 3), "0  ");
    TestModuleHost::users.clear();
}

namespace {

// A login page of a harness's session: the user component, the name and password boxes, the login
// button, the labels of a refusal and of an ERP out of reach, and its controller.
struct LoginPage {
    // more: further entries of the controller's tag.
    explicit LoginPage(Harness& h, const Fields& more = {})
        : user(h.create("QApComp.CUser", "user")),
          name(h.create("QApComp.CEdit", "name")),
          password(h.create("QApComp.CEdit", "pw")),
          button(h.create("QApComp.CButton", "go")),
          refusal(h.create("QApComp.CLabel", "refusal", {{"visible", "false"}})),
          unavailable(h.create("QApComp.CLabel", "unavailable", {{"visible", "false"}})),
          control(quellon::make<TPageControl>()) {
        Fields tag = {{"user", "user"}, {"nameEdit", "name"}, {"passwordEdit", "pw"}, {"loginButton", "go"},
                      {"fields", "F1,Level"}, {"levelKey", "Level"}, {"refusal", "refusal"},
                      {"unavailable", "unavailable"}, {"loginPanel", "login"}, {"startPanel", "start"}};
        tag.insert(tag.end(), more.begin(), more.end());
        control->init(h.globals, "pc", tableOf(tag));
        h.session->components["pc"] = Variant(control);
    }
    // Clicks a button of the page.
    void click(quellon::Object& clicked) {
        Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {CLICK, Variant(Ref<quellon::Object>(&clicked)), "pc", 0, Variant()});
        quellon::query<IMessageReceiver>(control.get())->processMessage(Variant(m));
    }
    // Logs anna in with the password; what the page shows then: "in" or "out", the refusal, "unavailable".
    std::string logIn(const std::string& pw) {
        name.put("text", "anna");
        password.put("text", pw);
        click(button);
        std::string shown = control->loggedIn() ? "in" : "out";
        if (refusal.get("visible").toBool()) shown += " " + refusal.get("text").toText();
        if (unavailable.get("visible").toBool()) shown += " unavailable";
        return shown;
    }
    quellon::Object &user, &name, &password, &button, &refusal, &unavailable;
    Ref<TPageControl> control;
};

}  // namespace

// What the login page says after each try: a wrong password, a pause after too
// many, an ERP that fails, and a right password once the pause is over.
TEST(PageControl, LoginsSayWhyTheyWereRefusedAndTooManyFailuresPauseTheName) {
    PrivateRuntimeDir runtime("page-control-logins");  // where the throttle keeps its counts
    TestModuleHost::users["anna"] = {"secret", {{"F1", Variant("Anna")}, {"Level", Variant(int32_t{3})}}};
    auto moved = std::chrono::system_clock::time_point() + std::chrono::hours(24 * 365 * 51);
    quellon::os::setClock([&] { return moved; });
    Harness h;
    h.session->moduleHost = quellon::make<TestModuleHost>();
    h.session->texts["login.throttled"] = "Wait %1 seconds.";
    h.session->texts["login.throttledOne"] = "Wait 1 second.";
    LoginPage page(h);
    auto& user = page.user;
    auto& name = page.name;
    auto& control = page.control;
    auto tryLogin = [&](const std::string& pw) { return page.logIn(pw); };
    TestModuleHost::fail = true;
    EXPECT_EQ(tryLogin("secret"), "out unavailable") << "an ERP failure is no wrong password";
    TestModuleHost::fail = false;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tryLogin("wrong"), "out login.refused") << i;
    EXPECT_EQ(tryLogin("secret"), "out Wait 30 seconds.");
    moved += std::chrono::seconds(12);
    EXPECT_EQ(tryLogin("secret"), "out Wait 18 seconds.");
    moved += std::chrono::seconds(17);
    EXPECT_EQ(tryLogin("secret"), "out Wait 1 second.");
    moved += std::chrono::seconds(1);
    EXPECT_EQ(tryLogin("secret"), "in");
    EXPECT_FALSE(h.session->cookies["Device"].empty()) << "the browser carries its proof of the login";
    EXPECT_EQ(tryLogin("wrong"), "in") << "a logged-in user meets no login: a wrong password ends nothing";
    EXPECT_FALSE(name.get("visible").toBool()) << "nor is he offered one";
    user.call("logout");
    h.session->renewFails = true;
    EXPECT_EQ(tryLogin("secret"), "out unavailable") << "no login under an ID known before it";
    h.session->renewFails = false;
    h.send(*control, 80);
    quellon::os::setClock({});
    TestModuleHost::users.clear();
}

// A login the ERP gave no answer to (its connectors all busy) is no wrong password: the page says that the
// ERP is busy, keeps the name typed and counts nothing, so the right password logs in at once once the ERP
// answers. A user whose grants could not be read is not let in half-way: nobody is logged in. A try that
// got no answer is asked again while the page has time.
TEST(PageControl, ALoginTheErpGaveNoAnswerSaysItIsBusyCountsNothingAndLetsNobodyInHalfway) {
    PrivateRuntimeDir runtime("page-control-busy");  // where the throttle keeps its counts
    registerComponentClasses();
    Harness h;
    Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();
    h.session->moduleHost = Variant(host);
    std::map<std::string, int> noAnswers;  // per command: how many of its next calls get no answer
    std::map<std::string, int> asked;
    host->run = [&](const std::string& command, const Variant& params) -> Variant {
        ++asked[command];
        if (noAnswers[command] > 0) {
            --noAnswers[command];
            throw ScriptedModuleHost::busy();
        }
        if (command == "Login") {
            if (tableValue(params, "password").toText() != "secret") return Variant();
            quellon::SafeArray row = quellon::SafeArray::matrix(0, 0, 0, 1);
            row.at(0, 0) = "anna";
            row.at(0, 1) = int32_t{3};
            return Variant(std::move(row));
        }
        if (command == "GetComponents") return tableOf({{"bSecret", "S / Secret"}});
        if (command == "GetPermissions") {
            Variant granted = newTable();
            tableAdd(granted, "S / Secret", true);
            return granted;
        }
        return Variant();
    };
    auto& secret = h.create("QApComp.CButton", "bSecret");
    LoginPage page(h);
    auto& user = page.user;
    auto& control = page.control;
    auto tryLogin = [&](const std::string& pw) {
        asked.clear();
        const std::string shown = page.logIn(pw);
        return shown + " | " + page.name.get("text").toText();
    };
    struct Case {
        const char* what;
        std::map<std::string, int> noAnswers;  // at each press
        int presses;
        const char* shown;
        int logins;  // the Login commands each press asked
    };
    const Case cases[] = {
        // More presses than the failures a name may have: a busy ERP counts none of them.
        {"the user's read", {{"Login", 3}}, 6, "out login.busy | anna", 3},
        {"the permissions' read", {{"GetPermissions", 3}}, 6, "out login.busy | anna", 3},
        {"the components' read", {{"GetComponents", 3}}, 1, "out login.busy | anna", 3},
        {"a read answered when asked again", {{"Login", 1}, {"GetPermissions", 1}}, 1, "in | anna", 3},
    };
    for (const Case& c : cases) {
        const int logouts = host->logouts;
        for (int i = 0; i < c.presses; ++i) {
            noAnswers = c.noAnswers;
            EXPECT_EQ(tryLogin("secret"), c.shown) << c.what << " " << i;
            EXPECT_EQ(asked["Login"], c.logins) << c.what;
        }
        if (control->loggedIn()) {
            EXPECT_TRUE(secret.get("visible").toBool()) << "his permissions were read: " << c.what;
            user.call("logout");
            continue;
        }
        // Nobody is in: not the user component, nor the module host's user the permissions are read for.
        EXPECT_FALSE(user.get("attributes").object()->call("count").toI4() > 0) << c.what;
        if (std::string(c.what) != "the user's read") {
            EXPECT_GT(host->logouts, logouts) << c.what;
        }
        // The ERP answers again: the right password is in at once, never paused.
        noAnswers.clear();
        EXPECT_EQ(tryLogin("secret"), "in | anna") << c.what;
        EXPECT_EQ(asked["Login"], 1) << c.what;
        user.call("logout");
    }
    // A wrong password is still counted and refused as such.
    EXPECT_EQ(tryLogin("wrong"), "out login.refused | anna");
    h.send(*control, 80);
}

// The shop's basket page acts only on what it drew. A location choice whose read got no answer offers
// nothing, says so beside itself, is read again at each page and holds the Order back (an Order sent all
// the same orders nothing); once read, the Order places. A placed order's number stays told whatever
// the read of the basket after it met (another browser added a line meanwhile, and the list shows none).
TEST(PageControl, AShopChoiceThatCouldNotBeReadHoldsTheOrderBackAndAPlacedOrdersNumberStays) {
    PrivateRuntimeDir runtime("page-control-shop");
    registerComponentClasses();
    for (const quellon::ClassInfo* c : {&TCKeySet::staticClassInfo(), &TCBrowse::staticClassInfo()})
        quellon::registerClassObject(*c);
    Harness h;
    Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();
    h.session->moduleHost = Variant(host);
    const std::string shopper = "anna-at-the-shop";  // the basket store is the process's
    BasketStore& store = BasketStore::of({});
    int locationsBusy = 0, totalsBusy = 0;
    std::map<std::string, int> asked;
    auto row = [](std::initializer_list<Variant> cells) {
        quellon::SafeArray a = quellon::SafeArray::matrix(0, 0, 0, static_cast<int32_t>(cells.size()) - 1);
        int32_t c = 0;
        for (const Variant& v : cells) a.at(0, c++) = v;
        return Variant(std::move(a));
    };
    host->run = [&](const std::string& command, const Variant& params) -> Variant {
        ++asked[command];
        if (command == "Login")
            return tableValue(params, "password").toText() == "secret" ? row({Variant(shopper), Variant(int32_t{1})}) : Variant();
        if (command == "Locations") {
            if (locationsBusy > 0 && locationsBusy--) throw ScriptedModuleHost::busy();
            return row({Variant("BLUE"), Variant("Blue warehouse")});
        }
        if (command == "BasketTotal") {
            if (totalsBusy > 0 && totalsBusy--) throw ScriptedModuleHost::busy();
            return row({Variant(10.0), Variant(2.0), Variant(12.0)});
        }
        if (command == "CatalogKeySet") return quellon::makeArray({Variant("1000")});
        if (command == "CatalogData") return row({Variant("1000"), Variant(int32_t{50})});
        if (command == "AddOrder") return ScriptedModuleHost::cell("WO1001");
        return Variant();
    };
    store.keep(shopper, {{"1000", 2}}, "");
    LoginPage page(h, {{"minLevel", "0"}, {"orderLevel", "1"}, {"permissions", "false"}, {"message", "msg"},
                       {"basket", "browse=basketBrowse.basketgrid keyset=basketKs note=basketNote"},
                       {"order", "button=bOrder number=orderNumber"},
                       {"orderParams", "param=Location component=shipLocation"},
                       {"basketTotal", "net=totalNet vat=totalVat gross=totalGross"},
                       {"choices", "component=shipLocation rows=Locations note=shipLocationWhy"}});
    h.create("QApDataComp.CKeySet", "basketKs", {{"pageSize", "100"}});
    h.create("QApDataComp.CBrowse", "basketBrowse.basketgrid", {{"keyset", "basketKs"}, {"commandName", "BasketData"}});
    auto& location = h.create("QApComp.CChoice", "shipLocation", {{"translate", "false"}});
    auto& why = h.create("QApComp.CLabel", "shipLocationWhy");
    auto& order = h.create("QApComp.CButton", "bOrder");
    auto& number = h.create("QApComp.CLabel", "orderNumber", {{"translate", "false"}});
    auto& message = h.create("QApComp.CLabel", "msg");
    auto& note = h.create("QApComp.CLabel", "basketNote");
    h.session->focused = Variant(Ref<quellon::Object>(&h.create("QApComp.CLabel", "basket.basket")));
    h.session->parents["basketBrowse.basketgrid"] = "basket.basket";
    h.create("QApComp.CLabel", "totalNet", {{"translate", "false"}});
    h.create("QApComp.CLabel", "totalVat", {{"translate", "false"}});
    auto& gross = h.create("QApComp.CLabel", "totalGross", {{"translate", "false"}});
    auto choices = [&] { return tableCount(location.get("items")); };

    locationsBusy = 1000;
    totalsBusy = 1000;
    ASSERT_EQ(page.logIn("secret"), "in");
    EXPECT_EQ(choices(), 0) << "a choice drawn empty offers nothing to order with";
    EXPECT_EQ(why.get("text").toText(), "shop.choiceBusy");
    const int read = asked["Locations"];
    h.send(*page.control, 60);  // the page is drawn: the choice is read again
    EXPECT_GT(asked["Locations"], read);
    EXPECT_FALSE(order.get("enabled").toBool()) << "no Order without a location to choose";
    EXPECT_EQ(note.get("text").toText(), "shop.totalsUnread") << "totals that could not be priced are no totals of nothing";
    EXPECT_EQ(gross.get("text").toText(), "");
    totalsBusy = 0;
    note.put("text", std::string());
    const int priced = asked["BasketTotal"];
    h.send(*page.control, 60);
    EXPECT_EQ(asked["BasketTotal"], priced + 1) << "priced again for the next page";
    EXPECT_EQ(note.get("text").toText(), "");
    page.click(order);
    EXPECT_EQ(message.get("text").toText(), "shop.notOrderedUnread");
    EXPECT_EQ(asked["AddOrder"], 0) << "nothing was ordered";

    locationsBusy = 0;
    h.send(*page.control, 60);
    EXPECT_EQ(choices(), 1);
    EXPECT_EQ(location.get("selected").toText(), "BLUE");
    EXPECT_EQ(why.get("text").toText(), "");
    message.put("text", std::string());
    page.click(order);
    EXPECT_EQ(asked["AddOrder"], 1);
    EXPECT_EQ(message.get("text").toText(), "shop.ordered");
    EXPECT_EQ(number.get("text").toText(), "WO1001");
    // A read of the page after the order got no answer (the browse tells the controller so): what the
    // answer says of the order, its thank-you and number, stays.
    EXPECT_TRUE(store.basket(shopper).lines.empty()) << "the order took its lines";
    h.send(*page.control, datamsg::DATA_UNREAD, int32_t(quellon::ERP_E_NOANSWER));
    h.send(*page.control, 905);
    EXPECT_EQ(message.get("text").toText(), "shop.ordered");
    EXPECT_EQ(number.get("text").toText(), "WO1001");
    h.send(*page.control, 80);
}

// A list whose read got no answer is no empty list, and no search refused: the page says why it shows
// nothing, whichever read failed (the key set's, or a browse's or detail's, which tells the controller).
// Only a read the ERP answered with nothing says that nothing was found.
TEST(PageControl, AListWhoseReadGotNoAnswerSaysSoAndNeverThatNothingWasFound) {
    PrivateRuntimeDir runtime("page-control-lists");
    registerComponentClasses();
    quellon::registerClassObject(TCKeySet::staticClassInfo());
    Harness h;
    Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();
    h.session->moduleHost = Variant(host);
    std::function<Variant()> keys;
    host->run = [&](const std::string& command, const Variant& params) -> Variant {
        if (command == "Login") {
            quellon::SafeArray row = quellon::SafeArray::matrix(0, 0, 0, 1);
            row.at(0, 0) = "anna";
            row.at(0, 1) = int32_t{3};
            return tableValue(params, "password").toText() == "secret" ? Variant(std::move(row)) : Variant();
        }
        return command == "ItemKeySet" ? keys() : Variant();
    };
    LoginPage page(h, {{"permissions", "false"}, {"notice", "notice"}, {"pageNotice", "pageNotice"},
                       {"panels", "panel=items.items keysets=itemsKs"},
                       {"search", "button=bItemSearch keyset=itemsKs param=ItemNo edit=itemsSearch"}});
    h.create("QApComp.CLabel", "items.items");
    h.create("QApDataComp.CKeySet", "itemsKs", {{"pageSize", "10"}, {"commandName", "ItemKeySet"}});
    h.create("QApComp.CEdit", "itemsSearch");
    auto& search = h.create("QApComp.CButton", "bItemSearch");
    auto& notice = h.create("QApComp.CLabel", "notice");
    auto& pageNotice = h.create("QApComp.CLabel", "pageNotice");
    ASSERT_EQ(page.logIn("secret"), "in");
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* said;  // "notice | pageNotice"
    };
    const Case cases[] = {
        {"a search the ERP gave no answer", [&] {
             keys = []() -> Variant { throw ScriptedModuleHost::busy(); };
             page.click(search);
         }, " | erp.busy"},
        {"a search whose pool is gone", [&] {
             keys = []() -> Variant { throw ScriptedModuleHost::poolGone(); };
             page.click(search);
         }, " | erp.busy"},
        {"a search the ERP answered with nothing", [&] {
             keys = [] { return Variant(); };
             page.click(search);
         }, "list.nothingFound | "},
        {"a browse's read that got no answer", [&] { h.send(*page.control, 445, quellon::ERP_E_NOANSWER); }, " | erp.busy"},
        {"a browse's read that failed otherwise", [&] { h.send(*page.control, 445, quellon::E_FAIL); }, " | login.unavailable"},
    };
    for (const Case& c : cases) {
        notice.put("text", std::string());
        pageNotice.put("text", std::string());
        c.read();
        EXPECT_EQ(notice.get("text").toText() + " | " + pageNotice.get("text").toText(), c.said) << c.what;
    }
    h.send(*page.control, 80);
}

// The application server serves a repeated login post again by the init value LoginPostField: a login
// button of another name stops the controller's start, and says both.
TEST(PageControl, ALoginButtonThatIsNotTheLoginPostFieldStopsItsStart) {
    registerComponentClasses();
    for (const auto& [posted, button, started] : {std::tuple{"bLogin", "bLogin", true}, {" blogin ", "bLogin", true},
                                                  {"", "bLogin", true}, {"bLogin", "", true}, {"bSignIn", "bLogin", false}}) {
        Harness h;
        Ref<quellon::Object> initList = quellon::createObject("QApLib.HTable");
        if (*posted) initList->call("add", {"LoginPostField", posted});
        quellon::objectOf(h.globals).call("add", {"initList", Variant(initList)});
        Ref<TPageControl> control = quellon::make<TPageControl>();
        std::string said = "started";
        try {
            control->init(h.globals, "pc", tableOf({{"user", "user"}, {"loginButton", button}}));
        } catch (const std::invalid_argument& e) {
            said = e.what();
        }
        h.send(*control, 80);
        if (started) EXPECT_EQ(said, "started") << posted << " " << button;
        else EXPECT_EQ(said, "loginButton=bLogin is not the init value LoginPostField=bSignIn");
    }
}

TEST(PageControl, AMalformedEntryOfItsTagStopsItsStartAndSaysWhich) {
    registerComponentClasses();
    Harness h;
    auto start = [&](const std::string& key, const std::string& value) -> std::string {
        Ref<TPageControl> control = quellon::make<TPageControl>();
        std::string said = "started";
        try {
            control->init(h.globals, "pc", tableOf({{"user", "user"}, {key, value}}));
        } catch (const std::invalid_argument& e) {
            said = e.what();
        }
        // The session releases a component whose start failed as any other.
        h.send(*control, 80);
        return said;
    };
    EXPECT_EQ(start("search", "button=bGo keyset=ks param=No edit=box;\n  button=bGo keyset=ks2 param=No edit=box"), "started");
    EXPECT_EQ(start("panels", "panel=a.a; panel=b.b guard=bB load=ks1,ks2 keysets=ks3"), "started");
    EXPECT_EQ(start("choices", "component=a rows=Locations; component=b keys=PostingGroups"), "started");
    EXPECT_EQ(start("item", "panel=i.i keyset=ks detail=d.d"), "started");
    EXPECT_EQ(start("enterPages", "page=a.a button=bA;\n  page=b.b button=bB"), "started");
    const std::vector<std::pair<std::string, std::vector<std::string>>> wrong = {
        // The positional form of before names nothing.
        {"search", {"bGo:ks:No:box", "search entry \"bGo:ks:No:box\" has \"bGo:ks:No:box\"",
                    "search=\"button=… keyset=… param=… edit=…\""}},
        {"search", {"button=bGo keyset=ks param=No", "lacks edit="}},
        {"goto", {"button=bA panel=a.a; button=bB page=b.b", "entry \"button=bB page=b.b\" has \"page=b.b\""}},
        {"panels", {"panel=a.a guard=x guard=y", "names guard twice"}},
        {"rowLinks", {"field=f guard=g panel=p edit=e button=", "lacks button="}},
        {"locations", {"detail=d label=l slots=9", "9 slots"}},
        {"locations", {"detail=d label=l slots=2; detail=e label=m slots=2", "takes one locations entry"}},
        {"enterFields", {"password:bLogin", "enterFields entry \"password:bLogin\" has", "enterFields=\"box=… button=…\""}},
        {"enterPages", {"page=a.a button=bA; page=b.b", "entry \"page=b.b\" lacks button="}},
        {"basket", {"browse=b.b keyset=ks; browse=c.c keyset=ks", "takes one basket entry"}},
        {"addItem", {"button=bAdd item=addItem", "lacks quantity="}},
        {"order", {"button=bOrder number=n number=m", "names number twice"}},
        {"orderParams", {"param=Location component=loc; param=ShipType", "\"param=ShipType\" lacks component="}},
        {"choices", {"component=c rows=R keys=K", "choices entry for c names one of rows= and keys="}},
        {"choices", {"component=c", "choices entry for c names one of rows= and keys="}},
        {"choices", {"shipLocation:Locations", "has \"shipLocation:Locations\""}},
        {"linked", {"keyset=ks grid=b.b", "has \"grid=b.b\""}},
        {"commandParams", {"component=c param=Location", "lacks value="}},
        {"rowActions", {"addRow:qty.:favRow:itemRow", "rowActions=\"add=… quantity=… favourite=… show=…\""}},
        {"item", {"panel=i.i keyset=ks detail=d.d label=t", "has \"label=t\""}},
        {"basketTotal", {"net=n vat=v", "lacks gross="}},
        {"favourites", {"button=b", "lacks keyset="}},
        {"basketLines", {"quantity=q. remove=r", "lacks update="}},
        {"currency", {"field=18.22", "lacks labels="}},
        // An attribute no part takes, such as a misspelt one, is quoted rather than ignored.
        {"permisions", {"false", "tag has permisions=\"false\", which none of its parts takes"}},
    };
    for (const auto& [key, expected] : wrong) {
        const std::string said = start(key, expected[0]);
        for (size_t i = 1; i < expected.size(); ++i) EXPECT_NE(said.find(expected[i]), std::string::npos) << said;
    }
}

// A post is taken once only because the controller hears it first: a focus root whose template lets
// another component come first, in it or in the panel that opens it, stops its start. The session
// hands a post down that template, so what the pages within it begin with does not matter.
TEST(PageControl, AFocusRootThatDoesNotBeginWithItStopsItsStart) {
    registerComponentClasses();
    const std::string bar = "<#Component name=bar.bar class=QApComp.CPanel instance=single>";
    const std::string page = "<#Component name=a.a class=QApComp.CPanel>";
    const std::string box = "<#Component name=box class=QApComp.CEdit>";
    const std::string pc = "<#Component name=pc class=QuellonDemo.PageControl>";
    struct Case {
        std::string what;
        std::map<std::string, std::string> templates;
        std::string said;  // "started", or what the refusal names
    } cases[] = {
        {"through the bar", {{"main", "<p>" + bar + page}, {"bar", "<#Text key=t>" + pc + box}, {"a", box}}, "started"},
        {"through the first page", {{"main", page + bar}, {"a", bar + box}, {"bar", pc}}, "started"},
        {"in the root itself", {{"main", pc + page}, {"a", box + bar}, {"bar", box}}, "started"},
        {"a root without a template", {{"a", box}, {"bar", pc}}, "started"},
        {"a box before the bar",
         {{"main", box + bar + page}, {"bar", pc}, {"a", pc}},
         "The focus root main.main begins with box, not with the controller pc"},
        {"a box first in the bar", {{"main", bar + pc}, {"bar", box + pc}, {"a", pc}}, "begins with box"},
        {"a page that opens with a box", {{"main", page + bar}, {"a", box + bar}, {"bar", pc}}, "begins with box"},
        {"a bar without its template", {{"main", bar + pc}, {"a", pc}}, "begins with bar.bar"},
        {"a root without components", {{"main", "<p>nothing</p>"}, {"a", pc}}, "begins with no component"},
        {"panels that open each other",
         {{"main", "<#Component name=x.b class=QApComp.CPanel>"}, {"b", "<#Component name=y.main class=QApComp.CPanel>"}},
         "begins with y.main"},
    };
    for (const Case& c : cases) {
        Harness h;
        Ref<FakeTemplates> templates = quellon::make<FakeTemplates>();
        templates->templates = c.templates;
        quellon::objectOf(h.globals).call("add", {"templateManager", templates});
        Ref<TPageControl> control = quellon::make<TPageControl>();
        std::string said = "started";
        try {
            control->init(h.globals, "pc", tableOf({{"user", "user"}, {"pages", "main.main"}, {"panels", "panel=a.a"}}));
        } catch (const std::invalid_argument& e) {
            said = e.what();
        }
        h.send(*control, 80);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
}

// The tag's pages are a closed list: one it does not name is denied, so a page added to a
// template without its entry shows nothing; one it names is granted as its guard is shown.
TEST(PageControl, APageTheTagDoesNotNameIsDenied) {
    registerComponentClasses();
    Harness h;
    h.create("QApComp.CButton", "bShown");
    h.create("QApComp.CButton", "bHidden", {{"visible", "false"}});
    Ref<TPageControl> control = quellon::make<TPageControl>();
    control->init(h.globals, "pc",
                  tableOf({{"user", "user"},
                           {"panels", "panel=open.open; panel=shown.shown guard=bShown; panel=hidden.hidden guard=bHidden"}}));
    h.session->components["pc"] = Variant(control);
    PageFace& page = control->face();
    const std::vector<std::pair<std::string, bool>> cases = {
        {"open.open", true}, {"OPEN.open", true}, {"shown.shown", true}, {"hidden.hidden", false}, {"unnamed.unnamed", false},
    };
    for (const auto& [panel, granted] : cases) EXPECT_EQ(page.permitted(panel), granted) << panel;
    h.send(*control, 80);
}

namespace {

// The connector pool as the login asks it whether the ERP can be reached: code 0 when it can.
class FakePool final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakePool>("Test.Pool", "{7A3C1E52-9D04-4B6F-8E21-5C0D3B9A4F17}")
                .method("GetCompanies", 1, &FakePool::GetCompanies);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t GetCompanies(quellon::InOut<Variant>) {
        ++asked;
        return code;
    }
    int32_t code = 0, asked = 0;
};

}  // namespace

// While the ERP cannot be reached a request gets the page that says so, and asks the pool again;
// the first that finds it back gets the login page, the sentence gone, and the requests after it
// ask the pool nothing.
TEST(PageControl, AnUnreachableErpHasAPageOfItsOwnUntilARequestFindsItBack) {
    Harness h;
    Ref<FakePool> pool = quellon::make<FakePool>();
    pool->code = 5000;
    h.session->services["NF20Gateway"] = Variant(pool);
    h.create("QApComp.CUser", "user");
    auto& unavailable = h.create("QApComp.CLabel", "unavailable", {{"visible", "false"}});
    for (const char* page : {"down.down", "login.login"}) h.create("QApComp.CLabel", page);
    h.session->onSend = [&](const Sent& s) {
        if (s.id == 50) h.session->focused = h.session->components[s.receiver];  // the focus moves there
    };
    Ref<TPageControl> control = quellon::make<TPageControl>();
    control->init(h.globals, "pc",
                  tableOf({{"user", "user"}, {"fields", "F1,Level"}, {"levelKey", "Level"}, {"unavailable", "unavailable"},
                           {"unavailablePanel", "down.down"}, {"loginPanel", "login.login"}, {"startPanel", "start"}}));
    h.session->components["pc"] = Variant(control);
    auto request = [&](const char* client) {
        // A request begins: a client's as the web host gives it, or one the session made up.
        std::vector<Variant> items(IHTTPRequest::Size, Variant(""));
        items[IHTTPRequest::RemoteAddr] = client;
        Ref<quellon::Object> r = quellon::createObject("QApLib.HTTPRequest");
        r->put("data", quellon::makeArray(std::move(items)));
        h.send(*control, 10, r);
        const Variant page = h.session->focused;
        return (live(page) ? page.object()->get("name").toText() : std::string("none")) +
               (unavailable.get("visible").toBool() ? " says unavailable" : " says nothing");
    };
    // The page a session that loads whole draws when it is made is no client's: it asks nothing.
    EXPECT_EQ(request(""), "none says nothing");
    EXPECT_EQ(pool->asked, 0);
    const char* client = "192.0.2.7";
    EXPECT_EQ(request(client), "down.down says unavailable");
    EXPECT_EQ(request(client), "down.down says unavailable");
    EXPECT_EQ(pool->asked, 2);
    pool->code = 0;
    EXPECT_EQ(request(client), "login.login says nothing");
    EXPECT_EQ(request(client), "login.login says nothing");
    EXPECT_EQ(pool->asked, 3);
    h.send(*control, 80);
}
