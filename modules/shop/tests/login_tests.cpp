// Login: the user by his exact login name with the password compared here and
// never returned; the last-login stamp; the favourites check.
#include "modules/shop/tests/shop_fixture.h"

namespace quellon::modules::testing {
namespace {

using shop::Login;

// Checks the login command, which looks up a user by name and password and answers fields of his
// record and of his customer, and then the commands that work on the user already logged in. The
// class logs nobody in by itself: login() passes name and password as parameters, while the update
// commands need loggedIn() first. A wrong name or password is an ordinary empty answer without
// error or log line; a wrong call leaves both.
class LoginTest : public ShopFixture {
protected:
    // The webusers fields come from the user's record and the 18 fields from his customer's.
    // webusers.2 is asked for on purpose: its column stays in the row but comes back empty.
    Variant login(const char* name, const char* password,
                  Variant fields = ids({"webusers.1", "webusers.2", "webusers.3", "webusers.5", "webusers.7", "18.22",
                                        "18.24", "18.2"})) {
        return m->call("SelectResultSet",
                       {"login", table({{"LoginName", name}, {"Password", password}}), Variant(), std::move(fields)});
    }
    Ref<Login> m = module<Login>();
};

TEST_F(LoginTest, TheExactPasswordAnswersTheUserAndCustomerWithoutThePassword) {
    // C1 has no currency of its own: the general ledger setup's local one.
    EXPECT_EQ(figures(login(" jdoe ", "Secret")), "jdoe,,C1,BLUE,I1|I3,USD,DEU,Alpha");
    // An empty password is accepted where the user's own is empty; the same user with "x" is
    // refused below.
    EXPECT_EQ(figures(login("anonymous", "")), "anonymous,,C1,BLUE,,USD,DEU,Alpha");
    EXPECT_EQ(figures(login("euro", "Euro")), "euro,,C3,BLUE,,EUR,,Gamma");
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(LoginTest, AnyOtherNameOrPasswordAnswersNothingAndLogsNothing) {
    // The star and the bar are there to show that neither name nor password is used as a filter:
    // "j*" would otherwise find jdoe. Case counts in both, so "JDOE" and "secret" fail.
    const std::pair<const char*, const char*> attempts[] = {
        {"jdoe", "secret"}, {"jdoe", "Secre*"}, {"jdoe", ""},      {"JDOE", "Secret"}, {"*", "Secret"},
        {"jdoe|anna", "Secret"}, {"j*", "Secret"}, {"anonymous", "x"}, {"nobody", ""}, {"", ""}};
    for (const auto& [name, password] : attempts) {
        EXPECT_TRUE(login(name, password).isEmpty()) << name << " / " << password;
        // An unknown name and a wrong password look the same to the caller, who gets no text to
        // tell them apart.
        EXPECT_EQ(errorText(), "") << name;
    }
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(LoginTest, BadFieldsFailWithTheirTextsUnderTheCommandsSource) {
    // The last list lacks 18.24 as well, but the error names webusers.3, so one missing field is
    // reported at a time. 18.2 is left out of the third list and not complained about: it is
    // optional.
    const std::pair<Variant, const char*> cases[] = {
        {Variant(), "Parameter 'Fields' cannot be empty"},
        {Variant("webusers.1"), "Parameter 'Fields' is not array"},
        {ids({"webusers.1", "webusers.2", "webusers.3", "webusers.5", "webusers.7", "18.22"}),
         "Required field '18.24' is missing in parameter 'Fields'"},
        {ids({"webusers.2", "webusers.1"}), "Required field 'webusers.3' is missing in parameter 'Fields'"},
    };
    for (const auto& [fields, text] : cases) {
        log->lines.clear();
        EXPECT_TRUE(login("jdoe", "Secret", fields).isEmpty());
        EXPECT_EQ(errorText(), text);
        EXPECT_THAT(logged(), ElementsAre(std::string("3|ISCNav20.Login.SelectResultSet.login|") + text));
    }
    // A Params that is no table: a clear text, no exception.
    EXPECT_TRUE(m->call("SelectResultSet", {"Login", 5, Variant(), ids({"webusers.1"})}).isEmpty());
    EXPECT_NE(errorText(), "");
}

TEST_F(LoginTest, LastLoginStampsTheUsersRecordAndFavouritesAreChecked) {
    loggedIn("jdoe", "C1");
    EXPECT_EQ(m->call("UpdateRecordSet", {"LastLogin", table({}), Variant()}), Variant(true));
    Variant stamp = readBack(50005, {{1, "jdoe"}}, {12});
    // The time of the run is not known beforehand, so just the shape of the stamp is compared.
    // Anna's empty field next shows that no other user's record was written.
    EXPECT_THAT(figures(stamp), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(figures(readBack(50005, {{1, "anna"}}, {12})), "");
    EXPECT_EQ(m->call("UpdateRecordSet", {"CheckFavorites", table({}), Variant()}), Variant(true));

    loggedIn("", "C1");
    EXPECT_EQ(m->call("UpdateRecordSet", {"LastLogin", table({}), Variant()}), Variant(false));
    EXPECT_EQ(errorText(), "'Login name' cannot be empty in user informations");
    // The log is not cleared in this test, so a single line also proves that the successful
    // updates above logged nothing.
    EXPECT_THAT(logged(), ElementsAre("3|ISCNav20.Login.UpdateRecordSet.LastLogin|'Login name' cannot be empty in "
                                      "user informations"));
}

TEST_F(LoginTest, CommandsAndTheirInformation) {
    // Callers bound early use these numbers instead of the names, so a changed number breaks them
    // even if the member stays.
    EXPECT_EQ(m->dispIdOf("SelectResultSet"), 0x60030005);
    EXPECT_EQ(m->dispIdOf("Terminate"), 0x60030009);
    EXPECT_EQ(m->dispIdOf("Globals"), 0x68030001);
    // Made directly and never initialised: it can list its commands but refuses to run one.
    Ref<Login> fresh = make<Login>();
    Variant list = fresh->call("GetCommandList");
    EXPECT_EQ(list.object()->call("count"), Variant(3));
    EXPECT_EQ(list.object()->call("getValueByKey", {"Login"}), Variant(int16_t(2)));
    EXPECT_EQ(fresh->call("SelectResultSet", {"Login", table({}), Variant(), Variant()}), Variant());
    EXPECT_EQ(errorText(), "Module initialization failed");
    fresh->call("Terminate");
    Variant info = m->call("GetCommandInfo", {"LOGIN"});
    Variant fields = info.object()->call("getValueByKey", {"Fields"});
    EXPECT_EQ(fields.object()->call("getValueByKey", {"webusers.7"}), Variant("Favorites"));
    EXPECT_EQ(fields.object()->call("getValueByKey", {"18.2"}), Variant("Name"));
    // An unknown command gives an empty table, not an empty Variant, so calling count on the
    // answer still works.
    EXPECT_EQ(m->call("GetCommandInfo", {"Nothing"}).object()->call("count"), Variant(0));
    EXPECT_THAT(logged(), ElementsAre("3|ISCNav20.Login.GetCommandInfo|Unknown command 'Nothing'"));
}

}  // namespace
}  // namespace quellon::modules::testing
