// The QLTellmar classes through the module host, the connector pool service
// and its connector processes over a copy of the demo company.
#include <gmock/gmock.h>

#include <cctype>
#include <map>

#include "modules/backoffice/tests/backoffice_environment.h"
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

Variant hostTable(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<Object> t = createObject("QApLib.HTable");
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

class Backoffice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env = new BackofficeEnvironment(); }
    static void TearDownTestSuite() {
        delete env;
        env = nullptr;
    }
    Object& host() { return env->host(); }
    Variant keys(const char* command, std::initializer_list<std::pair<const char*, Variant>> params) {
        return host().call("makeKeySet", {command, hostTable(params)});
    }
    Variant data(const char* command, std::initializer_list<std::pair<const char*, Variant>> params, Variant fields) {
        return host().call("makeCalcResultSet", {command, hostTable(params), hostTable({}), std::move(fields)});
    }
    Variant login(const char* name, const char* password) {
        return data("Login", {{"LoginName", name}, {"Password", password}},
                    ids({"webusers.1", "webusers.2", "webusers.8", "webusers.10"}));
    }
    static inline BackofficeEnvironment* env = nullptr;
};

// Stock and prices come back as the ERP's numbers: shown as plain figures.
std::string figures(const Variant& v) {
    if (v.isEmpty()) return "<empty>";
    std::string out;
    const SafeArray& a = v.array();
    for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
        if (r > a.lbound(1)) out += ";";
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
            const Variant& x = a.at(r, c);
            out += (c > a.lbound(2) ? "," : "") +
                   (x.isEmpty() ? std::string("<empty>") : x.isNumeric() ? Variant(x.toR8()).toText() : x.toText());
        }
    }
    return out;
}

TEST_F(Backoffice, AWebUserLogsInWithTheExactPasswordAndIsStamped) {
    for (const char* wrong : {"secret", "SECRET", "Secre*", ""}) EXPECT_TRUE(login("jdoe", wrong).isEmpty()) << wrong;
    EXPECT_TRUE(login("*", "Secret").isEmpty());
    EXPECT_TRUE(login("jdoe|admin", "Secret").isEmpty());
    Variant user = login("jdoe", "Secret");
    ASSERT_TRUE(user.isArray()) << env->logText();
    EXPECT_EQ(show(user), "jdoe,,John,jdoe@example.com");
    EXPECT_EQ(show(login("anonymous", "")), "anonymous,,,");
    ASSERT_TRUE(login("jdoe", "Secret").isArray());

    // The stamp lands in field 12 of the logged-in user's record only.
    EXPECT_EQ(show(data("LastLogin", {}, Variant())), "True");
    Variant rows, ret;
    env->connectorService().call("GetRecordsetCols", {50000, Variant(), makeArray({int16_t(1), int16_t(12)}),
                                                      Variant::byRef(rows), Variant(), Variant::byRef(ret)});
    ASSERT_EQ(ret.toI4(), 0);
    const SafeArray& r = rows.array();
    for (int32_t i = r.lbound(1); i <= r.ubound(1); ++i) {
        if (r.at(i, 0).toText() == "jdoe")
            EXPECT_THAT(r.at(i, 1).toText(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
        else EXPECT_EQ(r.at(i, 1).toText(), "") << r.at(i, 0).toText();
    }

    Variant permissions = data("GetPermissions", {}, Variant());
    ASSERT_TRUE(permissions.isObject()) << env->logText();
    EXPECT_EQ(permissions.object()->call("count"), Variant(106));
    EXPECT_EQ(permissions.object()->call("getValueByKey", {"I / Inventory"}).type(), VarType::Bool);
    Variant components = data("GetComponents", {}, Variant());
    ASSERT_TRUE(components.isObject());
    EXPECT_GE(components.object()->call("count").toI4(), 100);
    EXPECT_THAT(env->logText(), HasSubstr("Module 'Login' initialized"));
}

TEST_F(Backoffice, ItemsPageByKeySetAndShowTheirStockPerLocation) {
    Variant items = keys("ItemKeySet", {{"ItemNo", "1000..1001"}});
    ASSERT_EQ(show(items), "1000,1001") << env->logText();
    EXPECT_EQ(show(data("ItemData", {{"KeySet", "1001, 1000"}}, ids({"norm.3", "norm.1"}))),
              "Bicycle,1000;Touring Bicycle,1001");
    Variant stock = data("ItemInventoryData", {{"KeySet", "1000,1001"}, {"Loc1", "BLUE"}, {"Loc2", "RED"}},
                         ids({"norm.1", "calc.Loc1", "calc.Loc2"}));
    EXPECT_EQ(figures(stock), "1000,7,;1001,3,5") << env->logText();

    ASSERT_TRUE(login("jdoe", "Secret").isArray());
    EXPECT_EQ(show(data("ItemInventoryLocations", {}, Variant())), "<empty>,;BLUE,Blue warehouse;RED,Red warehouse");
}

TEST_F(Backoffice, ResourcesTheirLedgerAndPrices) {
    EXPECT_EQ(show(keys("ResourceKeySet", {})), "R0010,R0020");
    EXPECT_EQ(show(data("ResourceData", {{"KeySet", "R0020"}}, ids({"norm.1", "norm.3"}))), "R0020,Bob Mechanic");
    Variant entries = keys("ResourceLedgerEntryKeySet", {{"ResourceLedgerEntryResourceNo", "R0010"}});
    EXPECT_EQ(show(entries), "1,2");
    EXPECT_EQ(show(data("ResourceLedgerEntryData", {{"KeySet", "1,2"}}, ids({"norm.1", "norm.6"}))),
              "1,SO1001;2,SO1002");
    EXPECT_EQ(show(keys("ResourcePriceKeySet", {})), "R0010,R0010,R0020");
    Variant prices = data("ResourcePriceData", {{"KeySet", "R0010"}}, ids({"norm.3", "norm.4", "norm.5", "calc.id"}));
    EXPECT_EQ(figures(prices), "R0010,,60,0;R0010,RUSH,90,1") << env->logText();
}

// A lookup of any web-user table neither lists, shows nor is filtered by a password.
TEST_F(Backoffice, ALookupTellsNoWebUsersPassword) {
    const std::string before = env->logText();
    for (int table : {50000, 50005}) {
        EXPECT_TRUE(keys("LookupKeySet", {{"TableNo", table}, {"FieldNo", 2}}).isEmpty()) << table;
        EXPECT_TRUE(keys("LookupKeySet", {{"TableNo", table}, {"FieldNo", 1}, {"Filter", "2:Secret"}}).isEmpty());
        EXPECT_TRUE(data("LookupData", {{"TableNo", table}, {"FieldNo", 1}, {"KeySet", "admin,bob"}},
                         ids({"norm.1", "norm.2"}))
                        .isEmpty());
        EXPECT_TRUE(data("LookupData", {{"TableNo", table}, {"FieldNo", 2}, {"KeySet", "Secret"}}, ids({"norm.1"}))
                        .isEmpty());
    }
    const std::string log = env->logText().substr(before.size());
    for (int table : {50000, 50005})
        EXPECT_THAT(log, HasSubstr("Field 2 of table " + std::to_string(table) + " (the web users' password) cannot be loaded"));
    EXPECT_EQ(log.find("Secret"), std::string::npos);
    // The login names themselves may be looked up.
    EXPECT_EQ(show(data("LookupData", {{"TableNo", 50005}, {"FieldNo", 1}, {"KeySet", "bob"}}, ids({"norm.1", "norm.3"}))),
              "bob,C10000");
}

TEST_F(Backoffice, ALookupOfTheLocationsWithTheBlankCode) {
    Variant codes = keys("LookupKeySet", {{"TableNo", 14}, {"FieldNo", 1}, {"AllowBlank", true}});
    EXPECT_EQ(show(codes), "(Blank Code),BLUE,GREEN,RED") << env->logText();
    EXPECT_EQ(show(data("LookupData", {{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", "(Blank Code),RED"}},
                        ids({"norm.1", "norm.2"}))),
              ",;RED,Red warehouse");
    EXPECT_EQ(show(data("LookupData", {{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", "(Blank Code)"}},
                        ids({"norm.1", "norm.2"}))),
              ",");
}

TEST_F(Backoffice, SalesListsOpenOrdersCustomersTheirLedgerAndDiscounts) {
    EXPECT_EQ(show(keys("SalesQuoteHeaderKeySet", {})), "SQ1001") << env->logText();
    // SO1004 is handed over for processing: only its statistics list it.
    EXPECT_EQ(show(keys("SalesOrderHeaderKeySet", {})), "SO(7),SO1001,SO1002,SO1003,SO1005,SO1006,SO1007");
    EXPECT_EQ(show(keys("SalesOrderHeaderKeySet", {{"SalesOrderCustName", "DEERFIELD"}})), "SO(7)");
    EXPECT_EQ(show(keys("SalesOrderStatisticsKeySet", {{"SalesOrderNo", "SO1004"}})), "SO1004");
    EXPECT_EQ(show(keys("CustomerLedgerEntryKeySet", {{"CustomerLedgerEntryCustomerNo", "C10000"},
                                                      {"CustomerLedgerEntryPostingDate", "2024-01-01..2024-02-28"}})),
              "2,3,4");
    EXPECT_EQ(figures(data("CustomerData", {{"KeySet", " C40000 , ,C10000"}}, ids({"norm.1", "calc.x", "norm.59"}))),
              "C10000,<empty>,2730;C40000,<empty>,150");
    EXPECT_EQ(show(keys("CustomerItemDiscountKeySet", {{"CustDiscountGroup", "RETAIL"}})), "BIKES,PARTS");
    EXPECT_EQ(figures(data("CustomerItemDiscountData", {{"CustDiscountGroup", "RETAIL"}, {"KeySet", "BIKES,PARTS"}},
                           ids({"norm.2", "calc.description", "norm.3"}))),
              "BIKES,Bicycles,5;PARTS,Spare parts,10");
    EXPECT_THAT(env->logText(), HasSubstr("Module 'Sales' initialized"));
}

TEST_F(Backoffice, PurchasesListOpenOrdersVendorsAndTheirLedger) {
    EXPECT_EQ(show(keys("OrderHeaderKeySet", {})), "PO(8),PO1001,PO1002,PO1004") << env->logText();
    EXPECT_EQ(show(keys("OrderHeaderKeySet", {{"OrderVendorNo", "V20000"}})), "PO(8)");
    EXPECT_EQ(show(keys("QuoteHeaderKeySet", {})), "PQ1001,PQ1002");
    EXPECT_EQ(show(keys("PostedCMemoHeaderKeySet", {{"PostedCMemoVendorName", "fabrikam"}})), "PPCM1002");
    EXPECT_EQ(show(keys("VendorKeySet", {{"VendorDesc", "@*supp*"}})), "V10000");
    EXPECT_EQ(show(keys("VendorLedgerEntryKeySet", {{"VendorLedgerEntryVendorNo", "V10000"}})), "1,2");
    EXPECT_EQ(figures(data("VendorLedgerEntryData", {{"KeySet", "2,1"}}, ids({"norm.1", "norm.4", "norm.13"}))),
              "1,01/05/2024,-800;2,02/05/2024,500");
    // A filter the ERP refuses ends in the connector's text and Empty.
    EXPECT_TRUE(keys("VendorLedgerEntryKeySet", {{"VendorLedgerEntryPostingDate", "not a date"}}).isEmpty());
    EXPECT_THAT(env->logText(), HasSubstr("QLTellmar.Purchases.SelectKeySet.VendorLedgerEntryKeySet"));
}

TEST_F(Backoffice, DocumentHeadersWithTheirComputedColumns) {
    Variant so1006 = data("SalesOrderHeaderData", {{"KeySet", "SO1006"}},
                          ids({"norm.3", "calc.Name", "calc.Currency", "calc.PaymentTerms", "calc.SalesPerson",
                               "calc.ShipmentMethod", "calc.Country", "calc.VATAmount", "calc.DiscountAmount"}));
    EXPECT_EQ(figures(so1006), "SO1006,Quellon Demo Company,GBP,14 days, 2% within 7 days,Sam Parker,Postal service,"
                               "United Kingdom,47.5,-20")
        << env->logText();
    // The codes of SO(7) hold parentheses: read as one value each; three name no record.
    EXPECT_EQ(figures(data("SalesOrderHeaderData", {{"KeySet", "SO(7),SO1005"}},
                           ids({"norm.3", "calc.PaymentTerms", "calc.SalesPerson", "calc.ShipmentMethod",
                                "calc.Country", "calc.VATAmount", "calc.DiscountAmount"}))),
              "SO(7),7 days (express),,,,20,0;SO1005,14 days, 2% within 7 days,Sam Parker,Postal service,"
              "United Kingdom,0,0");
    EXPECT_EQ(figures(data("OrderHeaderData", {{"KeySet", "PO(8)"}},
                           ids({"norm.3", "calc.Country", "calc.ShipToCountry", "calc.Purchaser"}))),
              "PO(8),,Germany,");
    EXPECT_EQ(figures(data("PostedCMemoHeaderData", {{"KeySet", "PPCM1002"}},
                           ids({"norm.3", "calc.VATAmount", "calc.DiscountAmount"}))),
              "PPCM1002,21,-12");
}

TEST_F(Backoffice, DocumentLinesOfOneDocumentWithTheirComputedColumns) {
    EXPECT_EQ(show(keys("SalesOrderLineKeySet", {{"norm.3", "SO1006"}})), "10000,20000,30000") << env->logText();
    EXPECT_EQ(figures(data("SalesOrderLineData", {{"KeySet", "10000,20000,30000"}, {"norm.3", "SO1006"}},
                           ids({"calc.AMOUNT", "norm.4"}))),
              "110,10000;110,20000;30,30000");
    EXPECT_EQ(figures(data("QuoteLineData", {{"KeySet", "10000,20000,30000"}, {"norm.3", "PQ1002"}},
                           ids({"norm.4", "norm.6", "calc.VendItemNo"}))),
              "10000,1001,V-78;20000,6110,;30000,9999,");
    // The document number is one exact value: SO(7) lists its own line, a pattern none.
    EXPECT_EQ(show(keys("SalesOrderLineKeySet", {{"norm.3", "SO(7)"}})), "10000");
    EXPECT_EQ(figures(data("SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO(7)"}},
                           ids({"norm.4", "calc.Amount"}))),
              "10000,80");
    EXPECT_TRUE(keys("SalesOrderLineKeySet", {{"norm.3", "SO100*"}}).isEmpty());
    EXPECT_TRUE(data("SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO1006|SO1007"}}, ids({"norm.4"})).isEmpty());
    EXPECT_EQ(show(keys("OrderLineKeySet", {{"norm.3", "PO1002"}})), "10000,20000");
    EXPECT_EQ(figures(data("PostedCMemoLineData", {{"KeySet", "10000,20000"}, {"norm.3", "PPCM1002"}},
                           ids({"norm.4", "calc.Amount"}))),
              "10000,65;20000,47");
}

// The page selector, then the figures of the catalogue in its order.
Variant page(const char* selector, std::initializer_list<const char*> figures) {
    std::vector<Variant> ids = {std::string("calc.") + selector};
    for (const char* f : figures) ids.push_back(std::string("calc.") + f);
    return makeArray(std::move(ids));
}

const std::initializer_list<const char*> SalesFigures = {
    "amount", "invDiscountAmount", "total", "VAT", "totalInclVAT", "amountLCY", "costLCY", "profitLCY", "profitPerc",
    "quantity", "parcels", "netWeight", "grossWeight", "volume"};
const std::initializer_list<const char*> PurchaseFigures = {
    "amount", "invDiscountAmount", "total", "VAT", "totalInclVAT", "amountLCY", "quantity", "parcels", "netWeight",
    "grossWeight", "volume"};

TEST_F(Backoffice, SalesStatisticsOfEachPage) {
    auto so = [&](const char* number, Variant fields) {
        return figures(data("SalesOrderStatisticsData", {{"KeySet", number}}, std::move(fields)));
    };
    EXPECT_EQ(so("SO1006", page("page_general", SalesFigures)),
              "<empty>,250,20,230,47.5,277.5,230,80,150,65.2173913043478,21,7.5,30,40,5")
        << env->logText();
    EXPECT_EQ(so("SO1006", page("page_invoicing", SalesFigures)),
              "<empty>,140,10,130,27.5,157.5,130,40,90,69.2307692307692,11,3.75,15,20,2.5");
    EXPECT_EQ(so("SO1006", page("page_shipping", SalesFigures)), "<empty>,118,8,110,23.5,133.5,110,32,78,70.9090909090909,9,4,12,16,2");
    EXPECT_EQ(so("SO1006", page("page_customer", {"creditLimitLCY", "balanceLCY"})), "<empty>,5000,2730");
    EXPECT_EQ(so("SO1006", page("Page_General", {"amount"})), "<empty>,<empty>");
    EXPECT_EQ(so("SO1003", page("page_general", {"total", "amountLCY", "costLCY", "profitLCY"})),
              "<empty>,1198,958.4,700,258.4");
    EXPECT_EQ(so("SO1007", page("page_general", {"total", "amountLCY", "costLCY", "profitLCY", "profitPerc"})),
              "<empty>,50,<empty>,10,<empty>,<empty>");
    EXPECT_EQ(so("SO1005", page("page_general", SalesFigures)), "<empty>,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(so("SO1005", page("page_customer", {"creditLimitLCY", "balanceLCY"})), "<empty>,0,0");
    EXPECT_EQ(so("SO1005", page("page_customer", {"creditLimitLCY", "balanceLCY", "balanceLCY"})), "<empty>,0,0,0");
    // The document number is one value: SO(7) has its statistics, a pattern or a list selects none.
    EXPECT_EQ(so("SO(7)", page("page_general", {"total", "quantity"})), "<empty>,80,2");
    EXPECT_EQ(so("SO100*", page("page_general", {"total"})), "<empty>,<empty>");
    EXPECT_EQ(so("SO1001|SO1002", page("page_general", {"total"})), "<empty>,<empty>");
    EXPECT_EQ(figures(data("SalesPostedShipmentStatisticsData", {{"KeySet", "PSS1001"}},
                           page("page_customer", {"quantity", "parcels"}))),
              "<empty>,13,13");
}

TEST_F(Backoffice, PurchaseStatisticsOfEachPage) {
    auto po = [&](const char* number, Variant fields) {
        return figures(data("OrderStatisticsData", {{"KeySet", number}}, std::move(fields)));
    };
    EXPECT_EQ(po("PO1002", page("page_general", PurchaseFigures)), "<empty>,250,10,240,60,300,240,14,5,17,24,6")
        << env->logText();
    EXPECT_EQ(po("PO1002", page("page_invoicing", PurchaseFigures)), "<empty>,62.4,2.4,60,15,75,60,3,1.5,4.5,6,1.5");
    EXPECT_EQ(po("PO1002", page("page_vendor", {"balanceLCY"})), "<empty>,-800");
    EXPECT_EQ(po("PO1004", page("page_vendor", {"balanceLCY"})), "<empty>,0");
    EXPECT_EQ(figures(data("PostedReceiptStatisticsData", {{"KeySet", "PPR1001"}},
                           page("page_general", {"quantity", "parcels"}))),
              "<empty>,44,8");
}

// ---- every command of every catalogue ----

// One command of a class's list, with the field ids its information offers on the demo company.
struct ListedCommand {
    std::string name;
    int kind = 0;
    std::vector<std::string> fields;
};

std::vector<ListedCommand> listedCommands(Object& module) {
    std::vector<ListedCommand> commands;
    Variant list = module.call("GetCommandList");
    if (!list.isObject() || !list.object()) return commands;
    for (int32_t i = 0, n = list.object()->call("count").toI4(); i < n; ++i) {
        ListedCommand c{list.object()->call("getKeyByIndex", {i}).toText(),
                        list.object()->call("getValueByIndex", {i}).toI4(), {}};
        Variant info = module.call("GetCommandInfo", {c.name});
        Variant fields = info.isObject() && info.object() ? info.object()->call("getValueByKey", {"Fields"}) : Variant();
        EXPECT_TRUE(fields.isObject() && fields.object()) << c.name << ": no information";
        if (fields.isObject() && fields.object())
            for (int32_t f = 0, m = fields.object()->call("count").toI4(); f < m; ++f)
                c.fields.push_back(fields.object()->call("getKeyByIndex", {f}).toText());
        commands.push_back(std::move(c));
    }
    return commands;
}

// How often the log holds a failure line of the command: its source ends in the member and the command.
size_t failureLines(const std::string& log, const std::string& command) {
    size_t count = 0;
    for (const char* member : {".SelectKeySet.", ".SelectResultSet.", ".UpdateRecordSet."}) {
        const std::string source = member + command;
        for (size_t at = log.find(source); at != std::string::npos; at = log.find(source, at + 1)) {
            const size_t end = at + source.size();
            if (end == log.size() || !std::isalnum(static_cast<unsigned char>(log[end]))) ++count;
        }
    }
    return count;
}

std::string keyList(const Variant& keys, size_t most) {
    std::string out;
    if (!keys.isArray()) return out;
    size_t n = 0;
    for (const Variant& k : keys.array().elements()) {
        if (n++ == most) break;
        out += (out.empty() ? "" : ",") + k.toText();
    }
    return out;
}

// Every key-set and data command of the six catalogues on the demo company:
// each answers without a failure line, a key set with keys, a data command with
// rows and one column per element of the Fields its information offers (every
// field of its table, then its computed columns). A data command pages the keys
// of its key-set sibling; a line command reads the lines of the first document
// of its header key set that has any; a statistics page names its selector first,
// as the page of a document asks.
TEST_F(Backoffice, EveryCommandOfEveryCatalogueAnswersOnTheDemoCompany) {
    ASSERT_TRUE(login("admin", "Secret").isArray()) << env->logText();
    // The filters a key set needs to find anything on the demo company.
    const std::map<std::string, std::vector<std::pair<const char*, Variant>>> given = {
        {"LookupKeySet", {{"TableNo", 14}, {"FieldNo", 1}}},
        {"LookupData", {{"TableNo", 14}, {"FieldNo", 1}}},
        {"CustomerItemDiscountKeySet", {{"CustDiscountGroup", "RETAIL"}}},
        {"CustomerItemDiscountData", {{"CustDiscountGroup", "RETAIL"}}},
        {"ItemInventoryData", {{"Loc1", "BLUE"}, {"Loc2", "RED"}}},
        // The blank code leads these key sets, and a page of it alone is a blank KeySet.
        {"CustomerInvoiceDiscountKeySet", {{"CustomerInvoiceDiscountCode", "C10000"}}},
        {"VendorInvoiceDiscountKeySet", {{"VendorInvoiceDiscountCode", "V10000"}}},
    };
    auto paramsOf = [&](const std::string& command) {
        Variant params = hostTable({});
        if (auto at = given.find(command); at != given.end())
            for (const auto& [name, value] : at->second) params.object()->call("add", {name, value});
        return params;
    };
    // The name with its last "from" made "to" (as it is when it holds none).
    auto sibling = [](std::string name, const char* from, const char* to) {
        const size_t at = name.rfind(from);
        return at == std::string::npos ? name : name.replace(at, std::string(from).size(), to);
    };
    size_t commandsRun = 0;
    for (const char* progId : {"QLTellmar.Login", "QLTellmar.Lookup", "QLTellmar.Resources", "QLTellmar.Inventory",
                               "QLTellmar.Sales", "QLTellmar.Purchases"}) {
        std::map<std::string, Variant> keysOf;
        std::map<std::string, std::string> documentOf;  // header key set -> the first document with lines
        Ref<Object> module = env->makeModule(progId);
        const std::vector<ListedCommand> commands = listedCommands(*module);
        ASSERT_FALSE(commands.empty()) << progId;
        for (const ListedCommand& c : commands) {
            SCOPED_TRACE(c.name);
            const size_t failuresBefore = failureLines(env->logText(), c.name);
            Variant params = paramsOf(c.name);
            // A line command reads the lines of the first document of its header key set that has any.
            const std::string stem = sibling(sibling(c.name, "KeySet", ""), "Data", "");
            const std::string headerKeys = sibling(stem, "Line", "Header") + "KeySet";
            const bool lines = stem.find("Line") != std::string::npos && keysOf.count(headerKeys);
            ++commandsRun;
            if (c.kind == 1) {
                Variant keys;
                for (const Variant& document : lines ? keysOf[headerKeys].array().elements() : std::vector<Variant>{{}}) {
                    if (lines) {
                        params = paramsOf(c.name);
                        params.object()->call("add", {"norm.3", document});
                    }
                    keys = host().call("makeKeySet", {c.name, params});
                    if (keys.isArray() && keys.array().size() > 0) {
                        if (lines) documentOf[headerKeys] = document.toText();
                        break;
                    }
                }
                ASSERT_TRUE(keys.isArray() && keys.array().size() > 0) << env->logText();
                keysOf[c.name] = keys;
            } else if (c.name == "Login" || c.name == "LastLogin" || c.name == "GetPermissions" ||
                       c.name == "GetComponents") {
                // The login class answers a user's row, a flag or tables: its own test reads them.
                continue;
            } else {
                std::vector<Variant> fields;
                const bool statistics = c.name.find("Statistics") != std::string::npos;
                if (statistics) fields.emplace_back("calc.page_general");
                // The lookup's fields are those of the table it is given.
                for (const std::string& f : c.name == "LookupData" ? std::vector<std::string>{"norm.1", "norm.2"} : c.fields)
                    fields.emplace_back(f);
                if (lines) params.object()->call("add", {"norm.3", documentOf[headerKeys]});
                const std::string keySet = sibling(c.name, "Data", "KeySet");
                const size_t asked = statistics ? 1 : 3;
                if (keysOf.count(keySet)) params.object()->call("add", {"KeySet", keyList(keysOf[keySet], asked)});
                // A command without Fields (the user's locations) answers its own columns.
                const size_t columns = fields.empty() ? 2 : fields.size();
                Variant rows = host().call("makeCalcResultSet", {c.name, params, hostTable({}),
                                                                 fields.empty() ? Variant() : makeArray(std::move(fields))});
                ASSERT_TRUE(rows.isArray() && rows.array().dims() == 2) << env->logText();
                const SafeArray& r = rows.array();
                EXPECT_EQ(static_cast<size_t>(r.ubound(2) - r.lbound(2) + 1), columns);
                EXPECT_GE(r.ubound(1), r.lbound(1)) << "no row";
            }
            EXPECT_EQ(failureLines(env->logText(), c.name), failuresBefore);
        }
        module->call("Terminate");
    }
    EXPECT_EQ(commandsRun, 4u + 2 + 6 + 17 + 44 + 42);
}

}  // namespace
}  // namespace quellon::modules::testing
