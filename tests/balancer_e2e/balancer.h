#pragma once
// HAProxy in front of the demo's pairs, as an operator configures it: a
// session stays on the pair that made it by its SID cookie, each web host has
// a health check, and a request that a dead pair never answered goes to
// another one. The listening socket is the test's (the system's choice of
// port, handed over as fd@3), so nothing else can take its port.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct BalancedPair {
    std::string name;  // "pair1"
    int port;          // the pair's web host on 127.0.0.1
};

class Balancer {
public:
    // The address the balancer connects from, which the web hosts trust.
    static constexpr const char* address = "127.0.0.3";
    static constexpr int checkIntervalMs = 1000;
    static constexpr int checksToFall = 2;

    Balancer(const std::filesystem::path& dir, const std::vector<BalancedPair>& pairs);
    ~Balancer();
    Balancer(const Balancer&) = delete;
    Balancer& operator=(const Balancer&) = delete;

    int port() const { return port_; }
    // The configuration as written (README.md shows it with a plain bind line).
    static std::string configuration(const std::string& bind, const std::string& adminSocket,
                                     const std::vector<BalancedPair>& pairs);
    // A command of HAProxy's runtime API on its admin socket, and the answer.
    std::string command(const std::string& line) const;
    // UP, DOWN, MAINT, … of a pair as the health checks see it ("UP 1/2" on the way down).
    std::string state(const std::string& pair) const;
    // Waits (at most timeoutMs) until the pair's state is the one wanted.
    bool waitForState(const std::string& pair, const std::string& wanted, int timeoutMs) const;

private:
    void stop();
    std::filesystem::path socket_;
    pid_t pid_ = -1;
    int port_ = 0;
};
