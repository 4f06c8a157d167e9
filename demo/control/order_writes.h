#pragma once
// OrderWrites: what an order form's buttons write of its record, and what the page is told of it.
// Every write carries the ERP's versions of the records its page showed (the header and each line)
// into one write, which the ERP refuses when one of them changed since. A write whose answer failed
// is asked after: the page says what the ERP holds, and never writes an earlier read back over it.
#include <cstdint>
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
    // After a write that was not done, or whose answer failed: the record and lines read again, true
    // when what the ERP holds is still to be judged. Otherwise the page was told: not done (a write
    // certainly not done, or refused and the record cannot be read), in doubt (it cannot be read in
    // time), the record gone, or shown as it stands (refused for a record changed since).
    bool readAfter(Written written, quellon::Variant& header, quellon::Variant& lines, const char* notDone,
                   const char* inDoubt);
    // The record and lines as the ERP holds them now, asked again while the request has time after
    // a write whose answer failed; NotDone when the record is not there.
    Learnt readNow(Written written, quellon::Variant& header, quellon::Variant& lines);
    // Says that the record is gone when it is (now is NotDone), and drops it.
    bool gone(Learnt now);
    // Whether the ERP holds, in every field that the page's write changed (and, for a post, in the
    // mark), the values it wrote (mine), or otherwise those the page showed before.
    bool holds(const quellon::Variant& header, const quellon::Variant& lines, bool marks, bool mine) const;
    // Whether the ERP holds the record and lines as their versions were when the page showed them
    // (where the ERP gives no versions: their values as read), so that no write landed since.
    bool unchangedSinceRead(const quellon::Variant& header, const quellon::Variant& lines) const;
    // Whether the ERP holds the header and every line at the versions the page showed, and `more`
    // lines besides.
    bool asShownWith(const quellon::Variant& header, const quellon::Variant& lines, int32_t more) const;
    bool markedIn(const quellon::Variant& header) const;
    // Whether the ERP holds the record and lines as this session read them; header and lines: as it
    // holds them now. When it does not, nothing is to be done: the record is shown as it stands,
    // what its user changed beside its boxes, and the page says so.
    bool asRead(quellon::Variant& header, quellon::Variant& lines);
    // The record as it stands, what its user changed beside its boxes; and why nothing was done.
    void standNow(const quellon::Variant& header, const quellon::Variant& lines);
    // Every value the rules worked out fits its field; else the form says which does not, and why
    // nothing was saved.
    bool storable();
    void say(const std::string& text) { r_.say(text); }
    std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) {
        return r_.text(key, typed, detail);
    }

    OrderRecord& r_;
};
