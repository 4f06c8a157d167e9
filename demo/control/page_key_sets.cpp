#include "demo/control/page_key_sets.h"

#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

void PageKeySets::init(TagReader& tag) {
    pages_ = tag.entries<Page>("panels");
    // A key set loaded with the page is one of its own.
    for (Page& page : pages_)
        for (const std::string& k : page.load)
            if (!namedIn(page.keysets, k)) page.keysets.push_back(k);
}

void PageKeySets::loadPage(const std::string& panel) {
    if (panel.empty() || !page_.loggedIn() || !page_.permitted(panel)) return;
    for (const Page& p : pages_) {
        if (!text::iequals(p.panel, panel)) continue;
        for (const std::string& keyset : p.load) {
            Variant ks = page_.component(keyset);
            if (live(ks) && ks.object()->invokeByName("isEmpty", quellon::MethodOrGet, {}).toBool()) loadKeySet(keyset, false);
        }
    }
}

PageKeySets::Load PageKeySets::loadKeySet(const std::string& keyset, bool search) {
    if (!page_.loggedIn()) return Load::Read;
    if (search)
        for (PagePart* part : parts_) part->searching(keyset);
    // Whatever asked for it, a key set of a page the user may not see shows nothing.
    for (const Page& page : pages_)
        if (namedIn(page.keysets, keyset)) {
            if (!page_.permitted(page.panel)) return clearPage(page), Load::Read;
            break;
        }
    for (PagePart* part : parts_)
        if (!part->mayLoad(keyset)) return Load::Read;
    Variant ks = page_.component(keyset);
    if (!live(ks)) return Load::Read;
    const Variant params = ks.object()->get("commandParameters");
    for (PagePart* part : parts_)
        if (!part->fill(keyset, *ks.object(), params)) return Load::Refused;
    return load(*ks.object()) ? Load::Read : Load::Unread;
}

// A key set whose read failed holds no keys: the module raised, so an empty key set is one the ERP answered.
bool PageKeySets::load(quellon::Object& keyset) {
    try {
        keyset.call("load");
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.load", std::string("Error: ") + e.what());
        unread(quellon::failureCode(e));
        return false;
    }
    return true;
}

void PageKeySets::unread(quellon::HRESULT code) {
    // What this request says already (a placed order's number, a refusal) stays: the list's read is told
    // where nothing else is said, and a list shows none of its rows either way.
    if (page_.saying()) return;
    page_.notice(quellon::noAnswerCame(code) ? "erp.busy" : "login.unavailable");
}

void PageKeySets::clearKeySets() {
    for (const Page& p : pages_) clearPage(p);
}

void PageKeySets::clearPage(const Page& page) {
    // Only the key sets found here since the session last released its components are emptied.
    // In this demo nothing but the controller's parts loads or fills a key set, and they find
    // it through component() first: one never found is as empty as a new one, and is not made
    // only to be emptied (a session makes its components when first needed, and most of its
    // pages are never shown).
    for (const std::string& keyset : page.keysets) {
        const Variant ks = found_.foundBefore(keyset);
        if (live(ks) && !ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    }
}
