#pragma once
// The price calculator's ERP: the fixture companies of fixtures/shop.manifest
// built by erpstore into a private server, and one connector pool service
// (its own process, one connector) per company, started on first use and
// kept until the test program ends.
#include <filesystem>
#include <map>
#include <string>

#include "platform/automation/object.h"

namespace quellon::modules::testing {

class PricePool {
public:
    // The pool's service on the company; fails the calling test when it cannot start.
    static Ref<Object> service(const std::string& company);
    // Ends every service and removes the server.
    static void shutDown();

private:
    static void build();
    static inline std::filesystem::path dir_;
    static inline std::map<std::string, Ref<Object>> services_;
};

}  // namespace quellon::modules::testing
