// libFuzzer target for the mail manager's queue file: any text reads into the
// fields of a mail or is refused with a reason; what reads writes back as a
// text that reads into the same fields and writes the same again. Any text
// as one value encodes into a line that decodes to it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/mail/queue_file.h"

using namespace quellon::mail;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const QueueFileFields& a, const QueueFileFields& b) {
    return a.fromName == b.fromName && a.fromAddress == b.fromAddress && a.organisation == b.organisation &&
           a.localProgram == b.localProgram && a.to == b.to && a.carbonCopy == b.carbonCopy &&
           a.blindCarbonCopy == b.blindCarbonCopy && a.attachments == b.attachments &&
           a.safeAttachments == b.safeAttachments && a.body == b.body && a.subject == b.subject && a.date == b.date;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string line = encodeValue(text);
    check(line.find_first_of("\r\n") == std::string::npos);
    check(decodeValue(line) == text);

    std::string error;
    auto first = parseQueueFile(text, error);
    if (!first) {
        check(!error.empty());
        return 0;
    }
    std::string written = queueFileText(*first);
    std::string error2;
    auto second = parseQueueFile(written, error2);
    check(second.has_value() && same(*first, *second));
    check(queueFileText(*second) == written);
    return 0;
}
