#pragma once
// A line that comes again and again (an error met at every request while the
// ERP is down, hundreds a second) would fill the log's disk in seconds: each
// line is written once a second at most, and the copies that came meanwhile
// are counted and said in one line when that second has passed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"

namespace quellon::services {

class RepeatedLines {
public:
    // The copies of a line that were counted and not written.
    struct Count {
        int level;
        bool error;
        std::string body;  // the line without its time and line end
        int64_t copies;
        os::Clock::time_point since;  // when the copy that was written came
    };

    static constexpr auto window = std::chrono::seconds(1);
    static constexpr size_t tracked = 16;

    // Whether the line (its body: all but its time) only counts as a copy of one written less
    // than a second ago. `due` gets the counts whose second has passed, and that of the line
    // longest tracked when a new one needs its place.
    bool counted(std::string_view body, int level, bool error, os::Clock::time_point now, std::vector<Count>& due);
    // Every count there is, the second passed or not (the log closes).
    void takeAll(std::vector<Count>& due);

private:
    std::vector<Count> lines_;  // oldest first
};

}  // namespace quellon::services
