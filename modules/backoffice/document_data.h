#pragma once
// The computed columns of document headers and lines. A header reads the
// company and the general ledger setup once per call, then per row its own
// header again, the texts behind its codes and its lines' invoice discounts;
// a line reads itself again (and a quote line its item). Nothing is kept
// between rows or calls.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/backoffice/frame/module_frame.h"

namespace quellon::modules {

// Where a header command's computed columns come from.
struct HeaderSource {
    int32_t table = 0;
    std::string type;    // the document type of an open header; empty for a posted one
    std::string record;  // the header's name in the text of a missing header ("Sales Header")
    std::vector<int16_t> fields;  // the header fields read again per row
    int16_t countryField = 87;    // the code behind calc.Country
    int32_t lineTable = 0;        // the lines whose invoice discounts make calc.DiscountAmount
};

// Where a line command's computed column comes from.
struct LineSource {
    int32_t table = 0;
    std::string type;    // empty for a posted line
    std::string record;  // the line's name in the text of a missing line ("Sales Line")
    bool vendorItemNo = false;  // calc.VendItemNo, else calc.Amount
};

// The compute steps of the frame; the command's context is its source.
void fillHeaderColumns(ModuleFrame& module, CommandCall& call);
void fillLineColumns(ModuleFrame& module, CommandCall& call);

}  // namespace quellon::modules
