/*
 * Sends log lines to an attached log manager or, without one, to standard error, and formats the
 * current time as text. One mutex guards the manager reference and is not held during the outgoing
 * call, so a slow log manager does not block attach() or detach().
 */
#include "services/mail/mail_logger.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/os/clock.h"
#include "platform/text/locale.h"

namespace quellon::mail {

void MailLogger::attach(Ref<Object> logManager) {
    std::lock_guard<std::mutex> g(mu_);
    manager_ = std::move(logManager);
}

void MailLogger::detach() {
    Ref<Object> old;
    {
        std::lock_guard<std::mutex> g(mu_);
        old = std::move(manager_);
    }
    // Released outside the lock: releasing a remote object is a call.
}

void MailLogger::write(int16_t level, const std::string& source, const std::string& text, int16_t code) const {
    // The local copy keeps the object alive through the call even if detach() runs meanwhile.
    Ref<Object> manager;
    {
        std::lock_guard<std::mutex> g(mu_);
        manager = manager_;
    }
    if (!manager) {
        std::string line = text;
        // Line breaks become blanks so that the text stays on one line.
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        std::fprintf(stderr, "QAPSMM %d %s: %s\n", level, source.c_str(), line.c_str());
        return;
    }
    try {
        std::vector<Variant> args{Variant(level), Variant(source), Variant(code), Variant(text)};
        manager->invoke(2, Method, args);
    } catch (...) {
        // The log manager's trouble is not the caller's.
    }
}

std::string nowText() {
    std::time_t secs = os::Clock::to_time_t(os::now());
    std::tm tm{};
    localtime_r(&secs, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar numbers.
    text::DateParts d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    const text::Locale& l = text::systemLocale();
    return text::formatDate(d, l.shortDate) + " " + text::formatTime(d, l.longTime);
}

}  // namespace quellon::mail
