#pragma once
// PageKeySets: the pages the controller's tag names and the key sets each shows.
// A page's key sets load when it is shown, and only for a user who may see it;
// a search asks one anew; a logout, or a page the user may no longer see, empties
// them. The parts of the controller ask it, and each fills the command parameters
// of its own key sets as they load.
#include <span>
#include <string>
#include <vector>

#include "demo/control/page_face.h"
#include "platform/automation/error.h"
#include "demo/control/session_objects.h"
#include "demo/control/tag_entries.h"

// A page of the tag: the panel, the component whose permission grants it (a menu button
// leading there; none for a page every user sees), the key sets loaded when it is shown,
// and every key set it shows, those searched for included.
struct Page {
    std::string panel, guard;
    std::vector<std::string> load, keysets;
    static void bind(EntryFields& f, Page& p) {
        f.required("panel", p.panel);
        f.optional("guard", p.guard);
        f.list("load", p.load);
        f.list("keysets", p.keysets);
    }
};

class PageKeySets {
public:
    // found: the components the page found so far; parts: the controller's, in its order.
    PageKeySets(PageFace& page, const SessionComponents& found, std::span<PagePart* const> parts)
        : page_(page), found_(found), parts_(parts) {}
    void init(TagReader& tag);

    const std::vector<Page>& pages() const { return pages_; }
    // Loads the key sets of a page that are still empty.
    void loadPage(const std::string& panel);
    // How a key set's load went: its keys read, refused before any read (a search's value), or its read failed.
    enum class Load { Read, Refused, Unread };
    // search: a search box asks it anew.
    Load loadKeySet(const std::string& keyset, bool search = false);
    void clearKeySets();
    // Empties the page's key sets that were ever filled.
    void clearPage(const Page& page);
    // A read of the page failed (a key set's, a browse's or a detail's, code its failure's): the page says
    // that it shows none of it because the ERP did not answer (was busy), or could not read it, never
    // that there is nothing.
    void unread(quellon::HRESULT code);

private:
    // Loads a key set; false, said on the page, when the read failed.
    bool load(quellon::Object& keyset);

    PageFace& page_;
    const SessionComponents& found_;
    std::span<PagePart* const> parts_;
    std::vector<Page> pages_;  // sized once at the start: every session's controller keeps them
};
