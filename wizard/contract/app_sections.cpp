/*
 * Builds fixed sections of an initialization file as lists of lines. Constant tables supply the
 * global objects and the locales, and the code walks them in table order, so a row's place in its
 * table is its place in the file. The application key and the title are the only parts that vary,
 * and both are inserted as given.
 */
#include "wizard/contract/app_sections.h"

namespace quellon::wizard {
namespace {

struct GlobalObject {
    const char* name;
    const char* progId;
    const char* param1;  // after "<QLAppPath>\", or none
    const char* param2;
    const char* description;
    int indent;
};
const GlobalObject kObjects[] = {
    {"Log", "QAPLGM.QAPLogManager20", "Logs\\", "Errors.txt", "Log Manager Service", 5},
    {"Text", "QAPTXM.QAPTextManager20", "Texts.txt", nullptr, "Text Manager Service", 5},
    {"Template", "QAPTEM.QAPTemplateManager20", "Templates.txt", nullptr, "Template Manager Service", 5},
    {"Blob", "BlobManager.BlobStorage", nullptr, nullptr, "Blob Manager Service", 4},
    {"NF20Gateway", "NF20Gateway.QApService", nullptr, nullptr, "Navision Financials Gateway", 5},
    {"AppTreeManager", "AppTreeSvc.AppTreeManager", nullptr, nullptr, "Application-tree manager", 5},
};

const char* const kLocaleNames[] = {"DecimalSymbol", "GroupingSymbol", "AMSymbol",    "PMSymbol",
                                    "TrueSymbol",    "FalseSymbol",    "TimeFormat",  "DateFormat",
                                    "DefaultIntegerFormat", "DefaultRealFormat", "DefaultCurrencyFormat",
                                    "DefaultDateTimeFormat"};
// Values are matched to kLocaleNames by position alone, so a new name needs a value at the same
// place in each locale, and the array size and the loop count of 12 must both grow with it. A row
// with fewer values would leave null pointers for the loop to append.
struct Locale {
    const char* code;
    const char* values[12];
};
constexpr const char* kInteger = "###,###,###,###,###,###,###,###";
constexpr const char* kReal = "###,###,###,###,###,###,###,###.##";
const Locale kLocales[] = {
    {"CZ", {",", "&nbsp;", "dop.", "odp.", "Ano", "Ne", "HH:mm", "d.m.yyyy", kInteger, kReal, kReal, "DATE"}},
    {"DE", {",", "&nbsp;", "AM", "PM", "Ja", "Nein", "HH:mm", "d.m.yyyy", kInteger, kReal, kReal, "DATE"}},
    {"EN", {".", ",", "AM", "PM", "Yes", "No", "HH:mm", "yyyy/m/d", kInteger, kReal, kReal, "DATE"}},
};

}  // namespace

std::vector<std::string> objectsTemplateLocales(const std::string& appKey, const std::string& title) {
    std::vector<std::string> lines{"[Objects]"};
    for (const GlobalObject& o : kObjects) {
        // The indent is written out as that many blanks: 4 for the Blob block, 5 for the others.
        const std::string in(o.indent, ' ');
        lines.push_back("begin");
        lines.push_back(in + "name=" + o.name + ";");
        lines.push_back(in + "class=" + o.progId + ";");
        lines.push_back(in + "threadtype=Shared;");
        if (o.param1) {
            // Log's param1 is just a folder in the table and gets its file name here: for the key
            // "shop" the line ends in "Logs\shop.log;". Text and Template already name a file and
            // add nothing, and objects with a null param1 write no such line.
            const std::string log = std::string(o.name) == "Log" ? appKey + ".log" : std::string();
            lines.push_back(in + "param1=<QLAppPath>\\" + o.param1 + log + ";");
        }
        if (o.param2) lines.push_back(in + "param2=<QLAppPath>\\" + o.param2 + ";");
        lines.push_back(in + "descript=" + o.description + ";");
        lines.push_back("end");
    }
    lines.insert(lines.end(), {"[Objects]", "", "[Template]",
                               "htmlheader=<link REL=\"STYLESHEET\" TYPE=\"text/css\" href=\"" + appKey +
                                   ".css\" title=\"" + title + "\">",
                               "{Remove}", "KEY_BODYSTART=<body", "KEY_BODYEND=/body>", "KEY_FORMSTART=<form",
                               "KEY_FORMEND=/form>", "{/Remove}", "{ExChange}", "[#~<#~ALL", "#]~>~ALL", "<p>~~ALL",
                               "</p>~~ALL", "{/ExChange}", "", "[Locales]"});
    for (const Locale& locale : kLocales) {
        // The first line produced is "CZ.DecimalSymbol=,".
        for (int i = 0; i < 12; ++i) lines.push_back(std::string(locale.code) + "." + kLocaleNames[i] + "=" + locale.values[i]);
        lines.emplace_back();
    }
    return lines;
}

std::vector<std::string> connectorSections() {
    return {"[ISConnector]", "ISConnClassInterface=QApISC.Connect", "CalcTableObject=QApLib.FTable", "",
            "[NF20Gateway]", "ConnectorsCount=1", "Timeout=1000", "MaxMem=20000", "ReconnectInterval=60", ""};
}

}  // namespace quellon::wizard
