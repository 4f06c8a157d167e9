/*
 * Runs SMTP operations over one libcurl handle that is kept between calls so that its connection
 * can be reused. Connect, Verify and SendMail each fill a Transfer and hand it to perform, which
 * sets the options, runs libcurl and stores the outcome in the Transfer. Meanwhile
 * TransferCallbacks feeds the upload, watches the dialogue for replies and refused recipients, and
 * stops when abortDue says so. afterTransfer then updates connected_ and raises the connection
 * events before the operation judges its own result. SendMail needs connected_ to be set, whereas
 * Verify lets libcurl open a connection if there is none.
 */
#include "platform/smtp/smtp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quellon::smtp {

// The input and outcome of one perform call. The caller fills in kind and the fields that kind
// uses; perform sets client and the results, and the callbacks advance offset and record the
// recipient state.
struct TNMSMTP::Transfer {
    enum Kind { Noop, Verify, Send } kind = Noop;
    TNMSMTP* client = nullptr;
    std::string data;  // the mail to upload
    size_t offset = 0;
    std::string from;
    std::vector<std::string> recipients;
    // What the dialogue showed: the last RCPT command and a refused address.
    std::string lastRecipient;
    // True while the latest command sent was RCPT TO, so that a 4xx or 5xx reply to another
    // command is not blamed on an address.
    bool inRecipient = false;
    std::string refused;
    CURLcode result = CURLE_OK;
    long code = 0;
    long connects = 0;
    // Starts out empty, which is how perform can tell that libcurl left no message of its own.
    char error[CURL_ERROR_SIZE] = {0};
};

namespace {

std::once_flag curlReady;

// Claims to have taken all bytes, because libcurl treats a smaller count as a write error and
// fails the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Host names and literal addresses only: nothing that could change the URL.
bool isHostName(const std::string& host) {
    // 253 characters is the longest a DNS name can be. Characters such as "/" and "@" are refused
    // because they would start a path or end a user part in the URL.
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') return false;
    return true;
}

// Results after which the connection is no longer counted on. Anything else, such as a refused
// login, leaves connected_ as it was.
bool isTransportError(CURLcode r) {
    switch (r) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

// The counter keeps two boundaries apart even within one clock tick. The "=_" at the front cannot
// occur in base64 or quoted-printable text, where "=" is followed by hex digits, padding or a line
// end.
std::string boundaryText() {
    static std::atomic<uint64_t> counter{0};
    std::ostringstream s;
    s << "=_Quellon_" << std::hex << std::chrono::steady_clock::now().time_since_epoch().count() << "_" << ++counter;
    return s.str();
}

}  // namespace

// libcurl calls these with the transfer as their user data.
struct TransferCallbacks {
    static size_t read(char* buffer, size_t size, size_t count, void* user) {
        auto* t = static_cast<TNMSMTP::Transfer*>(user);
        if (t->client->abortDue()) return CURL_READFUNC_ABORT;
        // Copies at most what is left. Once offset reaches the end this returns 0, which tells
        // libcurl that the upload is complete.
        size_t n = std::min(size * count, t->data.size() - t->offset);
        std::memcpy(buffer, t->data.data() + t->offset, n);
        t->offset += n;
        if (n && t->client->Events.OnPacketSent) t->client->Events.OnPacketSent(t->offset, t->data.size());
        return n;
    }
    // libcurl also calls this while no data moves, so an abort takes effect during the wait for a
    // reply. A non-zero result ends the transfer.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<TNMSMTP::Transfer*>(user);
        return t->client->abortDue() ? 1 : 0;
    }
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* t = static_cast<TNMSMTP::Transfer*>(user);
        // The data is not zero-terminated and belongs to libcurl, so it is read through a view and
        // copied where it must last.
        std::string_view text(data, size);
        if (type == CURLINFO_HEADER_OUT) {
            t->inRecipient = text.size() >= 8 && strncasecmp(text.data(), "RCPT TO:", 8) == 0;
            if (t->inRecipient) {
                std::string_view a = trimAddress(text.substr(8));
                if (a.size() >= 2 && a.front() == '<' && a.back() == '>') a = a.substr(1, a.size() - 2);
                t->lastRecipient = std::string(a);
            }
        } else if (type == CURLINFO_HEADER_IN) {
            // One call may carry several reply lines, and each is reported separately.
            while (!text.empty()) {
                size_t end = text.find('\n');
                std::string_view line = trimAddress(text.substr(0, end));
                text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
                if (line.empty()) continue;
                if (t->client->ReportLevel > 0 && t->client->Events.OnStatus) t->client->Events.OnStatus(std::string(line));
                // The first digit of an SMTP reply gives its class: 4 is a temporary and 5 a
                // permanent refusal. Only the first refused address is kept.
                if (t->inRecipient && t->refused.empty() && (line[0] == '4' || line[0] == '5'))
                    t->refused = t->lastRecipient;
            }
        }
        return 0;
    }
};

TNMSMTP::TNMSMTP() {
    // curl_global_init sets up state for the whole process, so it runs once however many clients
    // are made.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TNMSMTP::~TNMSMTP() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string TNMSMTP::url() const {
    bool literal6 = Host.find(':') != std::string::npos && Host.front() != '[';
    return "smtp://" + (literal6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

void TNMSMTP::perform(Transfer& t) {
    t.client = this;
    if (!curl_) curl_ = curl_easy_init();
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) throw std::runtime_error("The SMTP client cannot be made.");
    // Options of the previous operation, such as an upload or the NOOP request, must not leak into
    // this one, so all are set again below.
    curl_easy_reset(c);  // keeps the connection
    // At least 1, because libcurl reads a zero time-out as its default or as no limit.
    const long timeout = std::max(TimeOut, 1);
    curl_easy_setopt(c, CURLOPT_URL, url().c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // Also bounds the wait for the answer to QUIT when the handle goes.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (timeout + 999) / 1000));
    // A server that stops answering is given up after the time-out; one that
    // trickles is given up once the whole transfer takes far too long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so milliseconds are rounded up: 5000 gives 5 and 5001 gives
    // 6.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout + 999) / 1000));
    // At 5000 ms the base is 20 seconds, and each 10 bytes of mail add 1 ms, so a mail of
    // 1,000,000 bytes gets 120 seconds.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout * 4 + static_cast<long>(t.data.size() / 10));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
    // libcurl calls the debug function only in verbose mode, and refused recipients are recognised
    // there.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TransferCallbacks::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TransferCallbacks::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    // libcurl does not copy this list, so it is freed only after the transfer has run.
    curl_slist* rcpt = nullptr;
    for (const auto& r : t.recipients) rcpt = curl_slist_append(rcpt, r.c_str());
    switch (t.kind) {
    case Transfer::Noop:
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
        break;
    case Transfer::Verify:
        // Recipients without an upload make libcurl send VRFY instead of a mail.
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        break;
    case Transfer::Send:
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, t.from.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &TransferCallbacks::read);
        curl_easy_setopt(c, CURLOPT_READDATA, &t);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.data.size()));
        break;
    }
    t.result = abortDue() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.code);
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &t.connects);
    curl_slist_free_all(rcpt);
    // Connect throws this text. Copying one byte less than the size keeps the final zero of the
    // array.
    if (t.result != CURLE_OK && !t.error[0]) std::strncpy(t.error, curl_easy_strerror(t.result), sizeof t.error - 1);
    afterTransfer(t);
}

void TNMSMTP::afterTransfer(const Transfer& t) {
    // A count above zero means that a new connection was opened; on a reused one these events stay
    // silent.
    if (t.connects > 0 && t.result != CURLE_COULDNT_CONNECT && t.result != CURLE_COULDNT_RESOLVE_HOST) {
        connected_ = true;
        if (Events.OnHostResolved) Events.OnHostResolved();
        if (Events.OnConnect) Events.OnConnect();
    }
    if (t.result == CURLE_COULDNT_RESOLVE_HOST) {
        connected_ = false;
        bool handled = false;
        if (Events.OnInvalidHost) Events.OnInvalidHost(handled);
    } else if (t.result == CURLE_COULDNT_CONNECT) {
        connected_ = false;
        if (Events.OnConnectionFailed) Events.OnConnectionFailed();
    } else if (t.result != CURLE_OK && t.refused.empty() && isTransportError(t.result)) {
        // A refused address proves that the server answered, so even a result such as
        // CURLE_SEND_ERROR then leaves connected_ alone.
        connected_ = false;
    }
}

void TNMSMTP::Connect() {
    if (!isHostName(Host)) {
        bool handled = false;
        if (Events.OnInvalidHost) Events.OnInvalidHost(handled);
        throw std::runtime_error("Host [" + Host + "] is invalid.");
    }
    // NOOP makes libcurl connect and greet the server without sending a mail. On failure the
    // events have been raised by perform before the exception leaves here.
    Transfer t;
    t.kind = Transfer::Noop;
    perform(t);
    if (t.result != CURLE_OK) throw std::runtime_error(t.error);
    connected_ = true;
}

void TNMSMTP::Disconnect() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));  // says QUIT on a live connection
    // The next perform makes a new handle, and the destructor finds nothing to free twice.
    curl_ = nullptr;
    if (connected_) {
        connected_ = false;
        if (Events.OnDisconnect) Events.OnDisconnect();
    }
}

// Any 2xx reply counts as known, including 252, by which a server declines to confirm the address.
// An unsafe address or host gives false without contacting the server.
bool TNMSMTP::Verify(const std::string& address) {
    std::string_view a = trimAddress(address);
    if (!isSafeAddress(a) || !isHostName(Host)) return false;
    Transfer t;
    t.kind = Transfer::Verify;
    t.recipients.emplace_back(a);
    perform(t);
    return t.result == CURLE_OK && t.code >= 200 && t.code < 300;
}

void TNMSMTP::SendMail() {
    if (!connected_) {
        bool handled = false;
        if (Events.OnConnectionRequired) Events.OnConnectionRequired(handled);
        // Setting handled is not enough: the handler must also have connected, for example by
        // calling Connect, or the send ends quietly.
        if (!handled || !connected_) return;
    }
    std::string from(trimAddress(Post.FromAddress));
    std::vector<std::string> recipients;
    for (const auto* list : {&Post.ToAddress, &Post.ToCarbonCopy, &Post.ToBlindCarbonCopy})
        for (auto& a : addressesOf(*list)) recipients.push_back("<" + a + ">");
    if (from.empty()) {
        bool handled = false;
        if (Events.OnHeaderIncomplete) Events.OnHeaderIncomplete(handled, 1);
        if (!handled) return;
    }
    // Addresses in Cc or Bcc alone do not satisfy this test; a handler that sets handled lets such
    // a mail go on.
    if (addressesOf(Post.ToAddress).empty()) {
        bool handled = false;
        if (Events.OnHeaderIncomplete) Events.OnHeaderIncomplete(handled, 2);
        if (!handled) return;
    }
    checkHeaders(Post);

    std::vector<MailAttachment> files;
    for (const auto& entry : Post.Attachments) {
        std::string path(trimAddress(entry));
        std::ifstream in(path, std::ios::binary);
        if (path.empty() || !in) {
            if (Events.OnAttachmentNotFound) Events.OnAttachmentNotFound(entry);
            // A missing file does not stop the send; the mail goes out without it.
            continue;
        }
        if (Events.OnEncodeStart) Events.OnEncodeStart(path);
        MailAttachment a;
        // Only the part after the last slash is shown to the recipient: "/tmp/report.txt" becomes
        // "report.txt".
        size_t slash = path.find_last_of('/');
        a.name = slash == std::string::npos ? path : path.substr(slash + 1);
        a.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(a));
        if (Events.OnEncodeEnd) Events.OnEncodeEnd(path);
    }

    Transfer t;
    t.kind = Transfer::Send;
    t.from = "<" + from + ">";
    t.recipients = std::move(recipients);
    t.data = composeMail(Post, files, EncodeType, boundaryText());
    if (Events.OnSendStart) Events.OnSendStart();
    perform(t);
    if (t.result == CURLE_OK && t.code >= 200 && t.code < 300) {
        if (Events.OnSuccess) Events.OnSuccess();
        return;
    }
    // The refused address is reported before the general failure, which is raised for every
    // unsuccessful transfer.
    if (!t.refused.empty() && Events.OnRecipientNotFound) Events.OnRecipientNotFound(t.refused);
    if (Events.OnFailure) Events.OnFailure();
}

}  // namespace quellon::smtp
