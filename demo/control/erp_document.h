#pragma once
// ErpDocument: an order form's record and its lines as the ERP stores them,
// read and written through the module host's commands, and the ERP's layout of
// their tables. What a command failed with is kept for the log, never the page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/form_layout.h"
#include "demo/control/order_outcome.h"
#include "platform/automation/variant.h"

class ErpDocument {
public:
    // What the document asks of the component it serves.
    class Reach {
    public:
        virtual quellon::Variant moduleHost() = 0;
        virtual quellon::Variant erpGateway() = 0;
        virtual void log(int32_t level, const std::string& source, const std::string& text) = 0;

    protected:
        ~Reach() = default;
    };
    // What GetTableInfo tells of a field: its name and the characters it holds.
    struct FieldInfo {
        std::string name;
        int maxChars = 0;  // of a text; the size less its terminating zero
        int size = 0;
    };

    ErpDocument(const FormLayout& layout, Reach& reach) : layout_(layout), reach_(reach) {}

    // A command through the module host; Empty when it failed.
    quellon::Variant call(const std::string& command, const quellon::Variant& params);
    // Whether the last command failed (an Empty answer is also that of a read that found nothing).
    bool failed() const { return failed_; }
    // The record of that number with the fields the form shows and keeps; Empty when there is none.
    quellon::Variant loadRecord(const std::string& number);
    // The lines of the document of that number.
    quellon::Variant loadLines(const std::string& number);
    // The record and its lines as the ERP holds them now; false when they could not be read (also
    // when the record is not there: failed() tells the two apart).
    bool readStored(const std::string& number, quellon::Variant& header, quellon::Variant& lines);
    // Whether the ERP marks the document of that number to be posted now: Unknown when that cannot be read.
    Learnt marked(const std::string& number);
    // What became of a write: done, refused because a record it names changed since the version
    // it carries, failed with nothing written (the module says so: its write was refused, or never
    // sent), or failed (its answer may be all that failed).
    enum class Written { Done, Changed, NotDone, Failed };
    // SaveData of the record with its lines (each at the version its page showed, all written in
    // one write of the ERP, or nothing).
    Written save(const quellon::Variant& rec, const quellon::Variant& xRec, const quellon::Variant& lines);
    // PostOrder of the record as save writes it, marked for posting in the same write.
    Written post(const quellon::Variant& rec, const quellon::Variant& xRec, const quellon::Variant& lines);
    // InsertData of a line of the document, made only while the ERP holds the header and lines at
    // the versions of the page (header and lines as the ERP gave them).
    Written insertLine(const quellon::Variant& header, const quellon::Variant& lines);
    // DeleteData of the line in that row of the lines, in the same way. A line a rule of the ERP
    // keeps (it was shipped, say) is NotDone, with the rule's stop label in refusal.
    Written deleteLine(const quellon::Variant& header, const quellon::Variant& lines, int32_t row, std::string& refusal);
    // The ERP's name and size of a table's field; null when they are not known.
    const FieldInfo* fieldInfo(int32_t table, int32_t field);

    void logFailure(const std::string& what);
    void forgetFailure() { failure_.clear(); }

private:
    quellon::Variant load(int32_t table, const std::vector<std::pair<int32_t, std::string>>& filter);
    Written write(const std::string& command, const quellon::Variant& params);
    // What the answer of the last command, a write, tells of it.
    Written written(const quellon::Variant& answer) const;
    // The stop label a command answered with; empty for none.
    static std::string stopLabel(const quellon::Variant& answer);
    // The table's layout as GetTableInfo tells it; false when it could not be asked.
    bool askTableInfo(int32_t table, std::map<int32_t, FieldInfo>& fields);

    const FormLayout& layout_;
    Reach& reach_;
    std::string failure_;
    bool failed_ = false;
    // The last call failed in the module, which says so where a write of it may have been done.
    bool failedForSure_ = false;
    // GetTableInfo's answer by table number, asked once per session: the ERP's
    // table definitions do not change while it runs. A failure is not kept: the
    // next check asks again.
    std::map<int32_t, std::map<int32_t, FieldInfo>> tableInfo_;
};
