// The back-office lines of the application's initialization file.
#include "wizard/backoffice/nfsetup.h"
#include "wizard/contract/app_sections.h"

namespace quellon::wizard {
namespace {

// Written out as it stands, one entry a line, with the empty string giving the blank line between
// the two sections. The last two entries open [NF Keys], so kKeys has to be written directly after
// this table or its lines land in another section.
const char* const kModulesAndKeys[] = {
    "[ISCModules]",
    "ISCModule.1=QLTellmar.Login",
    "ISCModule.2=QLTellmar.Sales",
    "ISCModule.3=QLTellmar.Purchases",
    "ISCModule.4=QLTellmar.Inventory",
    "ISCModule.5=QLTellmar.Resources",
    "ISCModule.6=QLTellmar.Lookup",
    "ISCModule.7=QLTellmarValidate.Validate",
    "",
    "[NF Keys]",
    "Keys=use",
};

// The rest of the [NF Keys] section. The entries are copied unchanged and in this order; nothing
// here parses them.
const char* const kKeys[] = {
    "Key18:1=1", "Key19:1-5-2=1,5,2", "Key20:1-2=1,2", "Key20:2=2", "Key21:1=1", "Key21:3-4=3,4", "Key21:3-36=3,36",
    "Key23:1=1", "Key24:1-5-2=1,5,2", "Key25:1=1", "Key25:3-4=3,4", "Key25:3-36=3,36", "Key27:1=1", "Key27:1-4=1",
    "Key28:1=1,2", "Key28:1-2-5400-3-4=1,2,5400,3,4", "Key29:1=1,3", "Key30:1=1", "Key32:2=2,5402,47,8",
    "Key32:2-3=2", "Key32:2-29=2,5402,29", "Key32:2-29-30=2,5402,29", "Key36:1-3=1,3", "Key37:1-3=1,3,4",
    "Key37:1-3-4=1,3,4", "Key37:1-3-58=1,3,4", "Key37:1-3-72=1,3,4", "Key37:1-3-80=1,3,4", "Key37:1-3-5495=1,3,4",
    "Key37:1-5-6=1,5,6", "Key37:1-68=1,68", "Key38:1-3=1,3", "Key38:1-2-3=1,2,3", "Key39:1-3=1,3,4",
    "Key39:1-3-4=1,3,4", "Key39:1-3-58=1,3,4", "Key39:1-3-72=1,3,4", "Key39:1-3-80=1,3,4", "Key39:1-3-5495=1,3,4",
    "Key39:1-5-6=1,5,6", "Key39:1-68=1,68", "Key43:1-2=1,2,3", "Key44:1-2=1,2,3", "Key50:4=4", "Key90:1=1",
    "Key97:1-2=1,2,3", "Key99:1=1", "Key110:3=3", "Key111:3=3,4", "Key111:3-4=3,4", "Key112:3=3", "Key113:3=3,4",
    "Key113:3-4=3,4", "Key114:3=3", "Key115:3=3,4", "Key115:3-4=3,4", "Key120:3=3", "Key121:3=3,4",
    "Key121:3-4=3,4", "Key122:3=3", "Key123:3=3,4", "Key123:3-4=3,4", "Key124:3=3", "Key125:3=3,4",
    "Key125:3-4=3,4", "Key156:1=1", "Key160:2=2", "Key201:1=1,2,3,4,6", "Key201:2-3=1,2,3,4,6",
    "Key202:1-2=1,2,3", "Key203:5-4=5,4", "Key222:1=1,2", "Key224:1=1,2", "Key279:1-2=1,2", "Key280:1-2=1,2",
    "Key287:1=1,2", "Key288:1=1,2", "Key300:13=13", "Key309:1-3-9=1,3,4", "Key319:1-4=1,4", "Key340:1=1",
    "Key341:1=1", "Key5000:1=1", "Key5000:5008=5008", "Key5000:5009=5009", "Key5401:2=2,1", "Key5404:1=1",
    "Key5406:11=11", "Key5407:11=11", "KeyW:1=1", "KeyW:1-2=1", "KeyP:1=1", "KeyC:1=1",
};

}  // namespace

// Gathers the lines in a local string and hands them over at the end, with 0 for success. When
// reading a control throws, the caller gets the lines gathered so far and the return value 9. A
// line's text is complete before it is appended, so the partial result does not stop in the middle
// of a line.
int32_t NFSetup::getResultFile(InOut<Variant> resultFile) {
    std::string text;
    // Replaces whatever the caller passed in before the first control is read.
    resultFile = Variant(text);
    auto line = [&](const std::string& s) {
        // Ends each line with CR LF, the last one included.
        text += s;
        text += "\r\n";
    };
    try {
        line("Webusers=" + box("vWebusers"));
        line("Webpermissions=" + box("vWebpermissions"));
        line("Webcomponents=" + box("vWebcomponents"));
        line("Websetup=" + box("vWebsetup"));
        line("Weblocations=" + box("vWeblocations"));
        line("Table36ToProcessField=" + box("vToProcess36"));
        line("Table38ToProcessField=" + box("vToProcess38"));
        line("LanguageVersion=" + languageCode());
        line(std::string("TotalInventoryForBlankLocationCode=") + (c("vShowAllInventory").checked() ? "1" : "0"));
        line("SilentConversions=1");
        line("");
        line("[Texts]");
        static const char* const texts[] = {"NewStatus",     "SalesQuote",    "SalesOrder",
                                            "SalesInvoice",  "SalesCreditMemo", "PurchaseQuote",
                                            "PurchaseOrder", "PurchaseInvoice", "PurchaseCreditMemo"};
        // Pairs the names with the boxes by position: i = 0 writes NewStatus from vText1, i = 8
        // PurchaseCreditMemo from vText9. A changed order in texts would put a text under the
        // wrong name.
        for (int i = 0; i < 9; ++i) line(std::string(texts[i]) + "=" + box(("vText" + std::to_string(i + 1)).c_str()));
        line("");
        // The empty entries become blank lines; the last one closes [Optimalization] before the
        // generated sections follow.
        for (const char* l : {"[General]", "Boot=true:", "Main.Behavior=focused", "AppKey=QLTellmar", "",
                              "[Optimalization]", "BelatedInstancing=true", "BroadcastOnlyToListeners=true",
                              "LoadWholeSession=1", ""})
            line(l);
        for (const std::string& l : objectsTemplateLocales("QLTellmar", "Quellon Tellmar")) line(l);
        for (const std::string& l : connectorSections()) line(l);
        for (const char* l : kModulesAndKeys) line(l);
        for (const char* l : kKeys) line(l);
    } catch (const std::exception&) {
        // A copy suffices here: text is moved from only after the try block, so it still holds its
        // lines.
        resultFile = Variant(text);
        return 9;  // subscript out of range: a list without a selected entry
    }
    resultFile = Variant(std::move(text));
    return 0;
}

}  // namespace quellon::wizard
