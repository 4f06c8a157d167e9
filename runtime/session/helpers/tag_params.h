#pragma once
// The attribute tables that a rendering hands to onHTMLTag: one table per
// template tag, made once and handed again while nobody else holds it and it
// still holds exactly the tag's attributes. A table that a component kept or
// changed is left to it, and the tag gets a fresh one.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/object.h"

class ITableChanges;
struct ParsedTemplate;
struct TemplateTag;

class TagParamTables {
public:
    TagParamTables() = default;
    // A copy's entries stand elsewhere: places found in the original do not hold for it.
    TagParamTables(const TagParamTables& other) : tables_(other.tables_) {}
    TagParamTables& operator=(const TagParamTables& other) {
        tables_ = other.tables_;
        epoch_ = nextEpoch();
        return *this;
    }

    // Where a caller found a tag's table last, so that the same tag asked for
    // again with the same parse (a template drawn in every repeat) needs no
    // lookup. A place holds while these tables drop no entry.
    struct Place {
        uint64_t epoch = 0;
        const void* entry = nullptr;
    };

    quellon::Ref<quellon::Object> tableFor(const TemplateTag& tag);
    // The same for a tag of that parse of its template: while the table was
    // last handed for the same parse, the tag at that address is the same tag,
    // and its attribute lines need no comparison.
    quellon::Ref<quellon::Object> tableFor(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>& parse);
    // The same where the caller keeps the tag's place: for one tag of one
    // parse, which the caller holds while it keeps the place.
    quellon::Ref<quellon::Object> tableFor(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>& parse,
                                           Place& place);
    void clear() {
        tables_.clear();
        epoch_ = nextEpoch();
    }

private:
    struct Entry {
        quellon::Ref<quellon::Object> table;
        ITableChanges* changes = nullptr;  // null: never handed again
        uint64_t madeAt = 0;               // its change count when it was made
        // The attribute lines it was made from: a template parsed again may
        // put another tag at the same address.
        std::vector<std::string> source;
        std::weak_ptr<const ParsedTemplate> parse;  // the parse it was last handed for, when known
    };
    // Only this cache holds it and nobody changed it since it was made.
    static bool untouched(const Entry& e);
    static bool unchanged(const Entry& e, const TemplateTag& tag);
    quellon::Ref<quellon::Object> made(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>* parse);
    // Never the same twice in a process, so that no place outlives its tables' entries.
    static uint64_t nextEpoch();

    std::unordered_map<const TemplateTag*, Entry> tables_;  // entries stay where they are until dropped
    uint64_t epoch_ = nextEpoch();
};

// What a session's tree data holds so that the shared tree renders its pages
// with the session's own tables, kept from one request to the next.
class QUELLON_API TagParamsHolder {
public:
    virtual ~TagParamsHolder() = default;
    TagParamTables& tagParamTables() { return tables_; }

private:
    TagParamTables tables_;
};
