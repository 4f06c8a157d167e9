// Resources: resources (156), their ledger entries (203) and prices (201).
#include "modules/backoffice/frame/computed_columns.h"
#include "modules/backoffice/modules.h"

namespace quellon::modules {

namespace {

const std::vector<CommandDef>& resourceCommands() {
    static const std::vector<CommandDef> commands = {
        keySetCommand("ResourceKeySet", "Returns one-dimensional array of resource numbers", 156, 1,
                      {byParam(1, "ResourceNo"), byParam(4, "ResourceDesc")}, "Key156:1",
                      {{"ResourceNo#ftString", "Filter of resource number"},
                       {"ResourceDesc#ftString", "Filter of resource description"}}),
        dataCommand("ResourceData", "Returns data from resource", 156, 1, "Key156:1",
                    {{"KeySet#ftString", "List of resource numbers separated by comma"}}),
        keySetCommand("ResourceLedgerEntryKeySet", "Returns one-dimensional array of resource ledger entry numbers", 203,
                      1, {byParam(5, "ResourceLedgerEntryResourceNo"), byParam(4, "ResourceLedgerEntryPostingDate")},
                      "Key203:5-4",
                      {{"ResourceLedgerEntryResourceNo#ftString", "Filter of resource ledger entry resource number"},
                       {"ResourceLedgerEntryPostingDate#ftString", "Filter of resource ledger entry posting date"}}),
        dataCommand("ResourceLedgerEntryData", "Returns data from resource ledger entry", 203, 1, "Key203:5-4",
                    {{"KeySet#ftString", "List of resource ledger entry numbers separated by comma"}}),
        keySetCommand("ResourcePriceKeySet", "Returns one-dimensional array of resource price codes", 201, 3,
                      {constant(2, "0"), byParam(3, "ResourcePriceCode")}, "Key201:1",
                      {{"ResourcePriceCode#ftString", "Filter of resource price code"}}),
        dataCommand("ResourcePriceData", "Returns data from resource price", 201, 3, "Key201:1",
                    {{"KeySet#ftString", "List of resource price codes separated by comma"}},
                    {{"id", "ID (calculated)"}}, rowIndexColumn),
    };
    return commands;
}

}  // namespace

Resources::Resources() : ModuleFrame({"QLTellmar", "Resources"}, resourceCommands()) {}

const ClassInfo& Resources::staticClassInfo() {
    static const ClassInfo info = members(ClassInfo::of<Resources>(
        "QLTellmar.Resources", "{DFC6AACB-FA8E-11D3-97A4-0000E86491BF}", "Resources"));
    return info;
}

}  // namespace quellon::modules
