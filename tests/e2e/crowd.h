#pragma once
// Many users at once for the load tests: each on a thread of its own, their
// failures gathered in one list.
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A load test's size: by default a few seconds' worth; the variable `name` makes it larger by hand.
inline int crowdSize(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct Failures {
    std::mutex mu;
    std::vector<std::string> seen;
    void add(const std::string& what) {
        std::lock_guard<std::mutex> g(mu);
        seen.push_back(what);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(mu);
        return seen.size();
    }
};

// Runs work(user) for every user at once and waits for all; an exception is a failure.
template <typename User, typename Work>
void everyoneAtOnce(std::vector<std::unique_ptr<User>>& all, Failures& f, Work work) {
    std::vector<std::thread> threads;
    for (auto& u : all)
        threads.emplace_back([&, user = u.get()] {
            try {
                work(*user);
            } catch (const std::exception& e) {
                f.add(std::string("request failed: ") + e.what());
            }
        });
    for (auto& t : threads) t.join();
}
