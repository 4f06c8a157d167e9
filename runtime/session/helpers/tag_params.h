#pragma once
// The attribute tables that a rendering hands to onHTMLTag: one table per
// template tag, made once and handed again while nobody else holds it and
// nobody changed it since it was made. A table that a component kept or
// changed is left to it, and the tag gets a fresh one.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/automation/object.h"

struct ParsedTemplate;
struct TemplateTag;

class TagParamTables {
public:
    // The tables of the tags of one parse of a template, by the tag's place
    // in it: a parse never changes, so a table made for a tag says what the
    // tag says for as long as nobody touches it.
    class OfParse {
    public:
        // tag: one of the parse's tags. Another tag gets a fresh table each time.
        quellon::Ref<quellon::Object> tableFor(const TemplateTag& tag);

    private:
        friend class TagParamTables;
        struct Entry {
            quellon::Ref<quellon::Object> table;
            // A table of this process that counts its changes may be handed
            // again; madeAt is its change count when it was made.
            bool reusable = false;
            uint64_t madeAt = 0;
        };
        explicit OfParse(const std::shared_ptr<const ParsedTemplate>& parse);

        std::weak_ptr<const ParsedTemplate> parse_;  // the tags' owner: known again by its control block
        const TemplateTag* tags_;
        std::vector<Entry> entries_;
    };

    TagParamTables() = default;
    // A session's own: its tables go to its components only.
    TagParamTables(const TagParamTables&) = delete;
    TagParamTables& operator=(const TagParamTables&) = delete;

    // The tables of the parse's tags, the same while the parse lives. A caller
    // that draws many tags of the parse keeps them and asks them tag by tag.
    // Those of parses since freed (a template parsed again) are dropped here.
    std::shared_ptr<OfParse> of(const std::shared_ptr<const ParsedTemplate>& parse);

private:
    std::unordered_map<const ParsedTemplate*, std::shared_ptr<OfParse>> parses_;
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
