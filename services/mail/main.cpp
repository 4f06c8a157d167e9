// QAPSMM: the mail manager program. Every creation of QAPSMM.QApSMTPManager
// starts a process of its own with its own send queue and send thread.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/rpc/local_server.h"
#include "platform/text/casefold.h"
#include "services/mail/smtp_manager.h"

int main(int argc, char** argv) {
    static constexpr std::string_view switches[] = {"-embedding",   "-regserver",   "-unregserver",
                                                    "/regserver",   "/unregserver", "-debugging"};
    bool known = false;
    for (auto s : switches)
        if (argc > 1 && quellon::text::iequals(argv[1], s)) known = true;
    if (!known) {
        std::fputs("This program can be run under Quellon system only.\n", stderr);
        return 1;
    }
    static const quellon::ClassInfo* const classes[] = {&quellon::mail::TQApSMTPManager::staticClassInfo()};
    return quellon::rpc::runLocalServer(argc, argv, classes,
                                        {.threading = quellon::rpc::Threading::Multi,
                                         .use = quellon::rpc::ClassUse::SingleUse,
                                         .idleTimeout = std::chrono::milliseconds(5000)});
}
