#pragma once
// OrderWrites: what an order form's buttons write of its record, and what the page is told of it.
// A Save and a Post carry the ERP's versions of the records their page showed (the header and
// each line) into one write, which the ERP refuses when one of them changed since; New line and
// Delete line read the order first. A write whose answer failed is asked after: the page says what
// the ERP holds, and never writes an earlier read back over it.
#include <string>

#include "demo/control/order_record.h"

class OrderWrites {
public:
    explicit OrderWrites(OrderRecord& record) : r_(record) {}

    void insertDocument();
    void insertLine();
    void save();
    void deleteLine();
    void post();

private:
    using Written = ErpDocument::Written;
    // The words of what a write became.
    struct Outcome {
        const char* command;  // for the log
        const char* done;     // it was done
        const char* failed;   // it was not, and nothing of it was written
        const char* inDoubt;  // what the ERP holds could not be learnt
        const char* overtaken;  // another write changed the record since, before or after this one
        bool marks;           // it marks the order for posting
    };
    // What became of a save or post, told by what the ERP holds; the page then shows that.
    void settle(Written written, const Outcome& words);
    // Whether the ERP holds every value its user changed (and, for a post, the mark).
    bool holdsMine(const quellon::Variant& header, const quellon::Variant& lines, bool marked) const;
    // Whether the ERP holds the record and lines as their versions were when the page showed them
    // (where the ERP gives no versions: their values as read), so that no write landed since.
    bool unchangedSinceRead(const quellon::Variant& header, const quellon::Variant& lines) const;
    bool markedIn(const quellon::Variant& header) const;
    // Whether the ERP holds the record and lines as this session read them; header and lines: as it
    // holds them now. When it does not, nothing is to be done: the record is shown as it stands,
    // what its user changed beside its boxes, and the page says so.
    bool asRead(quellon::Variant& header, quellon::Variant& lines);
    // The record as it stands, what its user changed beside its boxes; and why nothing was done.
    void standNow(const quellon::Variant& header, const quellon::Variant& lines);
    // Reads the lines once more after a New line or Delete line whose answer failed; false when
    // they could not be read in time, which the page says.
    bool linesNow(quellon::Variant& lines);
    // Every value the rules worked out fits its field; else the form says which does not, and why
    // nothing was saved.
    bool storable();
    void say(const std::string& text) { r_.say(text); }
    std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) {
        return r_.text(key, typed, detail);
    }

    OrderRecord& r_;
};
