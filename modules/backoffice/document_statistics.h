#pragma once
// The statistics of one sales or purchase document: the totals of its lines
// on the general, invoicing or shipping page, or its partner's figures, as
// one row of the figures the caller names after the page. At most two reads:
// the header and the lines, the header and the partner, or the lines alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/backoffice/frame/module_frame.h"
#include "modules/backoffice/modules.h"

namespace quellon::modules {

// One kind of document as its statistics read it.
struct StatisticsSource {
    std::string type;    // the document type of an open document; empty for a posted one
    int32_t header = 0;  // 0: the posted delivery, which reads its lines alone
    int32_t line = 0;
    std::string headerKey, lineKey;
    int16_t dateField = 20;
    bool orderPages = false;  // the invoicing and shipping pages
    bool unitCost = false;    // the lines carry their unit cost: cost and profit figures
    std::string partnerPage;  // "page_customer"
    int32_t partnerTable = 0;
    std::string partnerKey;
    // The partner's figures and the fields they are read from, in the same order.
    std::vector<std::string> partnerFigures;
    std::vector<int16_t> partnerFields;
    std::string failure;  // "Calculate sales order statistics"
};

// The figures of a document's lines; nullopt when a figure needs a column or
// a figure that the lists lack. The element of the page stays Empty.
std::optional<std::vector<Variant>> CalcDocumentTotals(CMLibrary& lib, const DocumentContext& context, bool unitCost,
                                                       const std::vector<std::string>& figures,
                                                       const std::vector<std::string>& names, const Variant& lines);
// The partner's figures from the first row; nullopt without a row.
std::optional<std::vector<Variant>> CalcPartnerTotals(const StatisticsSource& source,
                                                      const std::vector<std::string>& figures, const Variant& rows);

// The routine of the statistics data commands; the command's context is its source.
Variant runStatistics(ModuleFrame& module, CommandCall& call);

}  // namespace quellon::modules
