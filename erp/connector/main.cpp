// CFGate: the ERP connector program. Every creation of CFGateway.CFGateway
// starts a process of its own, so one process holds one ERP session; C/FRONT
// is used from one thread only.
#include <chrono>

#include "erp/connector/cfgateway.h"
#include "platform/rpc/local_server.h"

int main(int argc, char** argv) {
    static const quellon::ClassInfo* const classes[] = {&quellon::cfgate::CCFGateway::staticClassInfo()};
    return quellon::rpc::runLocalServer(argc, argv, classes,
                                        {.threading = quellon::rpc::Threading::Single,
                                         .use = quellon::rpc::ClassUse::SingleUse,
                                         .idleTimeout = std::chrono::milliseconds(2000)});
}
