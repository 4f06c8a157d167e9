// NF20Gate: the connector service program. Every creation of
// NF20Gateway.QApService starts a process of its own with its own pool of
// connector processes; callers reach it on many threads at once.
#include <chrono>

#include "erp/pool/qap_service.h"
#include "platform/rpc/local_server.h"

int main(int argc, char** argv) {
    static const quellon::ClassInfo* const classes[] = {&quellon::nf20gate::CQApService::staticClassInfo()};
    return quellon::rpc::runLocalServer(argc, argv, classes,
                                        {.threading = quellon::rpc::Threading::Multi,
                                         .use = quellon::rpc::ClassUse::SingleUse,
                                         .idleTimeout = std::chrono::milliseconds(5000)});
}
