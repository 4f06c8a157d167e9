/*
 * Holds back repeated lines: a known line adds to its count, a new one is remembered and left to
 * the caller to write, and counts go out through due.
 */
#include "outside/services/log_repeats.h"

namespace quellon::services {

bool RepeatedLines::counted(std::string_view body, int level, bool error, os::Clock::time_point now,
                            std::vector<Count>& due) {
    std::erase_if(lines_, [&](Count& c) {
        if (now < c.since + window) return false;
        if (c.copies > 0) due.push_back(std::move(c));
        return true;
    });
    for (Count& c : lines_)
        if (c.error == error && c.body == body) {
            // The entry's time is not renewed, so a line that never pauses still expires: written
            // at 0.0 s and counted at 0.4 and 0.9, it goes out with 2 copies at the next call from
            // 1.0 on.
            ++c.copies;
            return true;
        }
    if (lines_.size() >= tracked) {
        if (lines_.front().copies > 0) due.push_back(std::move(lines_.front()));
        lines_.erase(lines_.begin());
    }
    lines_.push_back(Count{level, error, std::string(body), 0, now});
    return false;
}

void RepeatedLines::takeAll(std::vector<Count>& due) {
    for (Count& c : lines_)
        if (c.copies > 0) due.push_back(std::move(c));
    lines_.clear();
}

}  // namespace quellon::services
