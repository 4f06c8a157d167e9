/*
 * Makes one GetCompanies call on the session's NF20Gateway and turns a nonzero code or an
 * exception into text.
 */
#include "demo/control/erp_reach.h"

#include "demo/control/session_objects.h"

using quellon::Variant;

std::optional<std::string> erpUnreachable(PageFace& page) {
    Variant pool;
    try {
        pool = page.session().call("getService", {"NF20Gateway"});
    } catch (const std::exception&) {
        // A lookup that throws counts as no pool, not as an unreachable ERP.
        return std::nullopt;
    }
    if (!live(pool)) return std::nullopt;
    try {
        Variant companies;
        const int32_t code = pool.object()->call("GetCompanies", {Variant::byRef(companies)}).toI4();
        if (code == 0) return std::nullopt;
        return "code " + std::to_string(code);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}
