// The command catalogue, the members' failure results and log lines, the
// life cycle and the record arrays of the module state.
#include "modules/support/tests/price_pool.h"
#include "modules/validation/tests/validation_fixture.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {
namespace {

using Frame = ValidationTest;

// Flattens a keyed collection to "key=value;key=value" in index order, so one string comparison
// checks keys, values and their order together. Nested objects recurse inside braces, which is how
// Params shows up as "Params={...}". A value that is no object, or an object reference to Nothing,
// gives "<nothing>", while an existing collection without entries gives "". The tests below rely
// on that difference.
std::string entriesOf(const Variant& t) {
    if (!t.isObject() || !t.object()) return "<nothing>";
    Object& o = *t.object();
    std::string out;
    for (int32_t i = 0, n = o.call("count").toI4(); i < n; ++i) {
        Variant v = o.call("getValueByIndex", {i});
        out += (i ? ";" : "") + o.call("getKeyByIndex", {i}).toText() + "=" +
               (v.isObject() ? "{" + entriesOf(v) + "}" : v.toText());
    }
    return out;
}

// The fresh module is never given Globals, so the list has to come from the module itself and not
// from a started state. GetDate carries 2 and is run through SelectResultSet, Cash carries 3 and
// goes through InsertRecordSet, SaveData carries 4 and goes through UpdateRecordSet.
TEST_F(Frame, CommandListNeedsNoGlobals) {
    Ref<Validate> fresh = make<Validate>();
    Variant list = fresh->call("GetCommandList");
    EXPECT_EQ(entriesOf(list),
              "GetDate=2;GetDouble=2;GetLong=2;LoadData=2;Validate=2;InsertData=3;Cash=3;Transfer=3;SaveData=4;"
              "DeleteData=4;MakeOrder=4;PostOrder=4;PostCMemo=4;ClearCache=4");
    // The text comparison above cannot tell a 16-bit 2 from a 32-bit 2, so the type is checked on
    // its own.
    EXPECT_EQ(list.object()->call("getValueByKey", {"GetDate"}).type(), VarType::I2);
}

TEST_F(Frame, CommandInformation) {
    struct Case {
        const char* command;
        const char* expected;
    };
    // "getdate" and "VALIDATE" differ in case from the catalogue and must still be found. A
    // parameter key joins name and type with "#", as in "Data#ftString", and its value is the
    // caption.
    const Case cases[] = {
        {"ClearCache", "Description=Clears cache;Params={};calcTable={};Fields={}"},
        {"getdate", "Description=Converts value to date;Params={Data#ftString=Value;Format#ftString=Format};"
                    "calcTable={};Fields={}"},
        {"VALIDATE", "Description=Validates table field;Params={TableNo#ftInteger=Table number;Record#ftVariant=Record "
                     "data;FieldNo#ftInteger=Field number;NewValue#ftVariant=Field new value;Lines#ftVariant=Lines "
                     "data;RowNo#ftInteger=Row number};calcTable={};Fields={}"},
        {"Cash", "Description=Inserts new line into general journal;Params={CustNo#ftString=Customer "
                 "number;Currency#ftString=Currency code;Amount#ftFloat=Amount};calcTable={};Fields={}"},
        {"Nonsense", ""},
    };
    // An unknown command still returns a collection, an empty one, hence "" and not "<nothing>".
    // "Nonsense" has to stay the last row, because description() below is read after the loop and
    // reflects the latest call. The single log line also shows that the known commands log nothing
    // here.
    for (const Case& c : cases) EXPECT_EQ(entriesOf(module->call("GetCommandInfo", {c.command})), c.expected);
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.GetCommandInfo|Unknown command 'Nonsense'"));
    EXPECT_EQ(description(), "Unknown command 'Nonsense'");
}

TEST_F(Frame, FailureResultsPerMember) {
    forget();
    // GetDate is a known command of SelectResultSet, yet it is unknown here: a command is looked
    // up within the member that was called.
    EXPECT_TRUE(module->call("SelectKeySet", {"GetDate", Variant::nothing()}).isEmpty());
    EXPECT_EQ(description(), "Unknown command 'GetDate'");
    EXPECT_TRUE(select("Sum", {}).isEmpty());
    Variant update = module->call("UpdateRecordSet", {"Nothing", Variant::nothing(), Variant::nothing()});
    // The type is checked first, because UpdateRecordSet answers a failure with a real Boolean
    // False where the two select members answer with Empty.
    EXPECT_EQ(update.type(), VarType::Bool);
    EXPECT_FALSE(update.boolean());
    // The source names the member and then the command as the caller spelled it. The
    // UpdateRecordSet source has one more part, 0 here, where Params is Nothing.
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.SelectKeySet.GetDate|Unknown command 'GetDate'",
                                      "3|QLTellmarValidate.Validate.SelectResultSet.Sum|Unknown command 'Sum'",
                                      "3|QLTellmarValidate.Validate.UpdateRecordSet.Nothing.0|Unknown command "
                                      "'Nothing'"));
    // A member that succeeds leaves no description behind.
    EXPECT_FALSE(select("getdate", {{"Data", "13.12.2026"}, {"Format", "dd.mm.yyyy"}}).isEmpty());
    EXPECT_EQ(description(), "");
}

TEST_F(Frame, InitialisationAndTerminate) {
    Ref<Validate> fresh = make<Validate>();
    // These globals hold the log manager alone. The start therefore fails on the missing gateway
    // but can still log why, which the check below depends on.
    Ref<THTable> partial = make<THTable>();
    partial->add("LogManager", log);
    fresh->put("Globals", Variant(partial));
    forget();
    EXPECT_TRUE(fresh->call("SelectResultSet", {"GetDate", Variant::nothing(), Variant::nothing(), Variant()})
                    .isEmpty());
    EXPECT_EQ(description(), "Module initialization failed");
    // An ASSERT, since the next line indexes the first entry and must not run on an empty list.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_THAT(logged()[0], ::testing::StartsWith("3|QLTellmarValidate.CMLibrary.Init|'NF20Gateway' not found"));

    // A failed start is not final: once complete globals are put, the next call starts the same
    // object.
    fresh->put("Globals", Variant(globals));
    forget();
    EXPECT_EQ(entriesOf(fresh->call("GetCommandInfo", {"ClearCache"})),
              "Description=Clears cache;Params={};calcTable={};Fields={}");
    // Reads the raw lines of the log, because the message of interest is the level 1 entry of a
    // successful start.
    EXPECT_THAT(log->lines, ElementsAre("1|QLTellmarValidate.Validate.Init|Module 'Validate' initialized"));
    fresh->call("Terminate");
    // Terminate lets go of Globals, so the next command tries to start again and fails.
    // GetCommandInfo then answers Nothing, unlike the empty collection it gives for an unknown
    // command.
    EXPECT_FALSE(fresh->call("Globals").isObject());
    EXPECT_EQ(entriesOf(fresh->call("GetCommandInfo", {"ClearCache"})), "<nothing>");
    EXPECT_EQ(description(), "Module initialization failed");
    fresh->call("Terminate");  // the call after Terminate started it again
}

// The first command of a module may be an unknown insert or update: it is
// logged as on a module that had started. A module that cannot start answers
// a delete with "onDelete", as every failed delete does.
TEST_F(Frame, InsertAndUpdateOnAModuleNotStarted) {
    for (const char* member : {"InsertRecordSet", "UpdateRecordSet"}) {
        Ref<Validate> fresh = make<Validate>();
        fresh->put("Globals", Variant(globals));
        forget();
        fresh->call(member, {"Nothing", Variant::nothing(), Variant::nothing()});
        EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate." + std::string(member) +
                                          ".Nothing.0|Unknown command 'Nothing'"));
        fresh->call("Terminate");
    }

    struct Case {
        const char* member;
        const char* command;
        Variant result;
    };
    // The result depends on member and command even though the module never starts: "deletedata"
    // gets "onDelete" in spite of its lower case, other updates get False, and an insert gets
    // Empty.
    const Case cases[] = {{"UpdateRecordSet", "deletedata", Variant("onDelete")},
                          {"UpdateRecordSet", "SaveData", Variant(false)},
                          {"UpdateRecordSet", "Nothing", Variant(false)},
                          {"InsertRecordSet", "Cash", Variant()}};
    for (const Case& c : cases) {
        Ref<Validate> fresh = make<Validate>();
        Ref<THTable> partial = make<THTable>();
        partial->add("LogManager", log);
        fresh->put("Globals", Variant(partial));
        forget();
        EXPECT_EQ(fresh->call(c.member, {c.command, Variant::nothing(), Variant::nothing()}), c.result) << c.command;
        // The row with the unknown command "Nothing" expects this text too, so the start is
        // attempted before the command is looked up.
        EXPECT_EQ(description(), "Module initialization failed") << c.command;
        // Exactly one line: the start logs its own failure and the member adds no second entry for
        // it.
        ASSERT_EQ(logged().size(), 1u) << c.command;
        EXPECT_THAT(logged()[0], ::testing::StartsWith("3|QLTellmarValidate.CMLibrary.Init|'NF20Gateway' not found"));
        fresh->call("Terminate");
    }
}

// Params that is Nothing fails every kind of command with the member's failure result.
TEST_F(Frame, CommandsWithoutParamsFail) {
    forget();
    // The message names getValueByKey, so these known commands get past the lookup and fail when
    // they first read a parameter from the missing collection.
    const std::string nothing = "Object variable not set: the value is Nothing (calling getValueByKey)";
    EXPECT_TRUE(module->call("InsertRecordSet", {"Cash", Variant::nothing(), Variant::nothing()}).isEmpty());
    EXPECT_EQ(module->call("UpdateRecordSet", {"deletedata", Variant::nothing(), Variant::nothing()}),
              Variant("onDelete"));
    EXPECT_EQ(module->call("UpdateRecordSet", {"SaveData", Variant::nothing(), Variant::nothing()}), Variant(false));
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.InsertRecordSet.Cash.0|" + nothing,
                                      "3|QLTellmarValidate.Validate.UpdateRecordSet.deletedata.0|" + nothing,
                                      "3|QLTellmarValidate.Validate.UpdateRecordSet.SaveData.0|" + nothing));
}

// ---- record arrays ----

TEST_F(Frame, FieldReadsAndWrites) {
    module->call("GetCommandList");
    select("GetLong", {{"Data", "1"}});  // initialised, so Field logs
    forget();
    // Field number 8 heads two columns, and the first of them answers. Row 0 of the array holds
    // the field numbers and records start at row 1, yet asking Field for row 0 returns "first",
    // the first record, and not the heading.
    Variant one = recordArray({1, 8, 8}, {{"C1", "first", "second"}});
    EXPECT_EQ(module->Field(one, 8, 0).toText(), "first");
    EXPECT_TRUE(module->Field(one, 8, 5).isEmpty());
    EXPECT_TRUE(module->Field(one, 99, 1).isEmpty());
    EXPECT_TRUE(module->Field(Variant(), 1, 1).isEmpty());
    module->Field(one, 8, 1, "changed");
    EXPECT_EQ(cell(one, 8).toText(), "changed");
    // Writing to a field the record does not have must leave the array equal to this copy: no
    // column is added and nothing is overwritten.
    Variant before = one;
    module->Field(one, 99, 1, "dropped");
    EXPECT_EQ(one, before);

    SafeArray fromOne = SafeArray::matrix(1, 2, 0, 0);
    // Heading 8 is present in the array's first row, so the lower bound of 1 is what makes the
    // write fail.
    fromOne.at(1, 0) = 8;
    Variant lowOne(fromOne);
    module->Field(lowOne, 8, 1, "x");
    // An array with just the heading row, upper bound 0, has no record to read and is reported as
    // such.
    Variant onlyRow0 = Variant(SafeArray::matrix(0, 0, 0, 0));
    module->Field(onlyRow0, 8, 1);
    Variant notArray = "text";
    module->Field(notArray, 8, 1);
    Variant texts = recordArray({8}, {{"v"}});
    texts.mutableArray().at(0, 0) = "8";  // a number as text still names the field
    EXPECT_EQ(module->Field(texts, 8, 1).toText(), "v");
    texts.mutableArray().at(0, 0) = "eight";
    EXPECT_TRUE(module->Field(texts, 8, 1).isEmpty());
    // Four entries for many more calls: a field number that is not found, an Empty record and the
    // heading "eight" are passed over silently, while a bad row, bad bounds or a non-array value
    // are logged at level 2. None of them raises.
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.Field(Get)|Row number is out of range",
                                      "2|QLTellmarValidate.Validate.Field(Let)|Low index must be 0",
                                      "2|QLTellmarValidate.Validate.Field(Get)|Upper index must be greater than 0",
                                      "2|QLTellmarValidate.Validate.Field(Get)|Type mismatch"));
}

TEST_F(Frame, StopLabelsAndOperationLists) {
    // Leaves a value behind so that the loop below can show that setting a stop label empties
    // every slot.
    module->values[3] = "old";
    module->SetStopLabel("Validate27_8-B");
    EXPECT_EQ(module->stopLabel, "Validate27_8-B");
    for (const Variant& v : module->values) EXPECT_TRUE(v.isEmpty());

    Variant list;
    // The first call turns an Empty variant into a two-dimensional array. The first dimension, 0
    // to 3, holds the four parts of an entry, and the second grows by one per call. After three
    // calls its upper bound is 2, and "k2", the fourth part of the second entry, is at (3, 1).
    module->AddToValues(list, 18, "f1", "v1", Variant());
    ASSERT_EQ(list.array().bounds().size(), 2u);
    EXPECT_EQ(list.array().ubound(1), 3);
    EXPECT_EQ(list.array().ubound(2), 0);
    module->AddToValues(list, 27, "f2", "v2", "k2");
    module->AddToValues(list, 36, "f3", Variant(), Variant());
    EXPECT_EQ(list.array().ubound(2), 2);
    EXPECT_EQ(list.array().at(0, 0).toI4(), 18);
    EXPECT_EQ(list.array().at(3, 1).toText(), "k2");
    EXPECT_EQ(list.array().at(0, 2).toI4(), 36);
}

TEST_F(Frame, ColumnListsFollowTheLanguageVersion) {
    auto lastOf = [&](int32_t table) {
        const SafeArray& cols = module->buffer(table).cols.array();
        return cols.at(cols.ubound(1)).toI4();
    };
    // The setting changes between two commands on the same module, and the second command must see
    // other columns: the last one of table 18 goes from 11700 to 115. The column lists therefore
    // may not be fixed once at the start. GetLong serves merely as a command that needs no table.
    initList->add("LanguageVersion", "cz");
    select("GetLong", {{"Data", "1"}});
    EXPECT_EQ(lastOf(18), 11700);
    EXPECT_EQ(lastOf(23), 11700);
    EXPECT_EQ(lastOf(27), 5426);
    initList->add("LanguageVersion", "EN");
    select("GetLong", {{"Data", "1"}});
    EXPECT_EQ(lastOf(18), 115);
    EXPECT_EQ(lastOf(23), 115);
}

TEST_F(Frame, BadRecordsAndLinesNeverEscape) {
    // A record of 100,000 columns and lines that are no array: the command
    // runs, Field logs what it cannot do, nothing is raised.
    std::vector<int32_t> many(100000);
    // Fields are numbered from 1, so field 99999 sits in the last column but one and a search has
    // to cross nearly the whole heading row.
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int32_t>(i + 1);
    Variant huge = recordArray(many, {std::vector<Variant>(many.size(), Variant(1))});
    Variant r = validate(18, huge, 99999, "x");
    ASSERT_TRUE(r.isArray());
    // Element 0 of the result is the changed record, and element 1, checked further down, is the
    // lines value.
    EXPECT_EQ(cell(r.array().at(0), 99999).toText(), "x");
    forget();
    Variant header = recordArray({1, 32}, {{1, ""}});
    r = validate(37, header, 6, "x", "no lines", 1);
    ASSERT_TRUE(r.isArray());
    // Lines that are no array come back untouched. The attempts to use them leave two level 2
    // entries, and the caller still gets its result array.
    EXPECT_EQ(r.array().at(1).toText(), "no lines");
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.Field(Let)|Type mismatch",
                                      "2|QLTellmarValidate.Validate.Validate37_6|Row number is out of range"));
}

}  // namespace
}  // namespace quellon::modules::testing
