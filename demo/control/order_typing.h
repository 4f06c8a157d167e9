#pragma once
// OrderTyping: what a post of an order form's page typed, taken into its record. A box changed
// on a page of the record as the session holds it goes through the ERP's rules (Validate) on its
// own; the boxes of a page not acted on are kept beside the record, not saved.
#include <cstdint>
#include <functional>
#include <string>

#include "demo/control/order_record.h"

class OrderTyping {
public:
    using Digest = OrderRecord::Digest;
    explicit OrderTyping(OrderRecord& record) : r_(record) {}

    // The boxes of a page of this record's rows, whose names start with prefix, that shows the
    // record as the session holds it (viewedAs). Only what the page changed of its view is taken.
    void takePosted(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                    const Digest& digest);
    // The boxes of a page of this record's rows that another page of the session changed since it
    // was drawn: nothing of them is taken, and what they changed stands beside its box.
    void keepYours(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                   const Digest& digest);
    // The boxes of a page not acted on (another record's, or one of a login that ended): its record
    // opened again, what they hold kept, not saved, and the text of why said with its number.
    void keepPosted(const quellon::Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                    const std::string& why);
    // The boxes of a page of this record not acted on (its lines another page added or deleted
    // since, or one sent before): what they hold is kept beside the record as it stands now, on
    // the lines they showed that are left, and the text of why said with its number.
    void keepMoved(const quellon::Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                   const std::string& why);

private:
    // The box of each value a post changed from what its page showed (its view): a call each, with
    // the box's key, what was typed, its field and its row (0 for the header).
    using Changed = std::function<void(const std::string& key, const std::string& typed, const FormField& field, int32_t row)>;
    void eachChanged(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                     const Digest& digest, const Changed& changed);
    // Keeps what a box posted where it differs from what the record holds now.
    void keep(const quellon::Variant& posted, const std::string& box, const std::string& key, const quellon::Variant& now);
    void take(int32_t table, const FormField& field, const std::string& typed, int32_t row);

    OrderRecord& r_;
};
