/*
 * Offers the mail service to callers as an object with numbered members and controls the life of
 * its send thread. SetInitValues() comes before Init(), because the thread copies the values when
 * it is created. Init() reads the directories and starts the thread; SendMail() turns a parameter
 * table into a mail, checks it, writes its queue file and queues it; Quit() stops the thread and
 * keeps unsent mails on disk. mu_ guards the object's own fields, while the queue's lock guards
 * the mails and quitting_. Where both are held, mu_ is taken first.
 */
#include "services/mail/smtp_manager.h"

#include "platform/os/paths.h"
#include "platform/smtp/mail_text.h"
#include "platform/text/casefold.h"

namespace quellon::mail {
namespace {

constexpr const char* InitFailed = "Mail Manager Service init failed.\r\n";
constexpr const char* InitError = "Error during initialization the Mail Manager Service.\r\n";
constexpr const char* SrcSendMail = "TQApSMTPManager.SendMail";

bool holdsObject(const Variant& v) { return v.deref().isObject() && !v.deref().isNothing(); }

std::string trimControls(std::string_view s) { return std::string(smtp::trimAddress(s)); }

// The elements of a one-dimensional array as texts; nullopt for anything else.
std::optional<std::vector<std::string>> textsOf(const Variant& v) {
    const Variant& d = v.deref();
    if (!d.isArray() || d.array().dims() != 1) return std::nullopt;
    std::vector<std::string> out;
    for (const Variant& e : d.array().elements()) out.push_back(e.toText());
    return out;
}

}  // namespace

// The table is a function-local static, so it is built once, on first use, even with several
// callers at the same time. Quit goes through quitMember(), which gives the plain Quit() the
// argument and result types of a raw member.
const ClassInfo& TQApSMTPManager::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<TQApSMTPManager>("QAPSMM.QApSMTPManager", "{5C213B80-0800-4E74-BC5D-CDAC3FA2F253}",
                                       "TQApSMTPManager")
            .outMethod("Init", 1, &TQApSMTPManager::Init)
            .raw("Quit", 2, Method, &TQApSMTPManager::quitMember)
            .outMethod("Refresh", 3, &TQApSMTPManager::Refresh)
            .outMethod("SetGlobalObjects", 4, &TQApSMTPManager::SetGlobalObjects)
            .outMethod("KillGlobalObjects", 5, &TQApSMTPManager::KillGlobalObjects)
            .outMethod("SetInitValues", 6, &TQApSMTPManager::SetInitValues)
            .outMethod("ShowConsole", 7, &TQApSMTPManager::ShowConsole)
            .outMethod("SendMail", 8, &TQApSMTPManager::SendMail)
            .method("registerConsole", 9, &TQApSMTPManager::registerConsole)
            .method("unregisterConsole", 10, &TQApSMTPManager::unregisterConsole)
            .method("getConsoleProgId", 11, &TQApSMTPManager::getConsoleProgId)
            .threading("Free");
    return info;
}

TQApSMTPManager::TQApSMTPManager() = default;

TQApSMTPManager::~TQApSMTPManager() {
    try {
        StopSendThread(false);
    } catch (...) {
        // Nothing may escape a destructor; the queue files are on the disk.
    }
}

Variant TQApSMTPManager::quitMember(Args) {
    Quit();
    return Variant();
}

void TQApSMTPManager::setClientFactory(TSendProcessThread::ClientFactory factory) {
    std::lock_guard<std::mutex> g(mu_);
    factory_ = std::move(factory);
}

// Hands out a shared pointer, so the thread object stays alive for the caller even if
// StopSendThread() drops the manager's own reference meanwhile.
std::shared_ptr<TSendProcessThread> TQApSMTPManager::sendThread() const {
    std::lock_guard<std::mutex> g(mu_);
    return thread_;
}

fs::path TQApSMTPManager::queueDir() const {
    std::lock_guard<std::mutex> g(mu_);
    return queueDir_;
}

// The list is built aside and moved in at the end, so a failing element leaves the old values in
// place. A running thread keeps the copy it was created with, but SendMail() takes the
// administrator's name and address from the new list at once.
bool TQApSMTPManager::SetInitValues(const Variant& initValues) {
    const char* src = "TQApSMTPManager.SetInitValues";
    const Variant& v = initValues.deref();
    if (v.isEmpty()) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable InitValues is Unassigned.");
        return false;
    }
    if (!v.isArray()) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable InitValues is not an array.");
        return false;
    }
    if (v.array().dims() != 1) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable InitValues is not an one-dimensional array.");
        return false;
    }
    try {
        InitValueList list;
        for (const Variant& e : v.array().elements()) list.lines.push_back(e.toText());
        std::lock_guard<std::mutex> g(mu_);
        initValues_ = std::move(list);
        return true;
    } catch (const std::exception& e) {
        log_->write(LogError, src, std::string(InitFailed) + InitError + e.what());
        return false;
    }
}

bool TQApSMTPManager::Init(const std::string& params, const Variant& logMan) {
    const char* src = "TQAPSMTPManager.Init";
    // Has to run before mu_ is taken: StopSendThread() locks the same non-recursive mutex and
    // would deadlock.
    StopSendThread(false);  // a second Init starts afresh
    std::lock_guard<std::mutex> g(mu_);
    initialised_ = false;
    try {
        if (holdsObject(logMan)) log_->attach(logMan.deref().toObject());
        else log_->detach();
        std::string rest = params;
        // The text has the form name|queue;send. "Shop|q;s" gives the name "Shop", the queue
        // directory "q" and the send directory "s". Without a bar the name is empty and the whole
        // text is read as directories; without a semicolon the queue part is empty and Init()
        // refuses.
        size_t bar = rest.find('|');
        appName_ = bar == std::string::npos ? std::string() : rest.substr(0, bar);
        if (bar != std::string::npos) rest.erase(0, bar + 1);
        size_t semi = rest.find(';');
        std::string queueText = semi == std::string::npos ? std::string() : rest.substr(0, semi);
        std::string sendText = semi == std::string::npos ? rest : rest.substr(semi + 1);
        if (std::string(text::trim(queueText)).empty() || std::string(text::trim(sendText)).empty()) {
            log_->write(LogError, src,
                        std::string(InitFailed) + "The temporary mail directories was not specified or does not found.");
            return false;
        }
        queueDir_ = os::localPath(text::trim(queueText));
        sendDir_ = os::localPath(text::trim(sendText));
        fs::create_directories(queueDir_);
        fs::create_directories(sendDir_);
        fs::create_directories(queueDir_ / "Attachments");
        {
            std::lock_guard<std::mutex> q(queue_->lock);
            quitting_ = false;
        }
        initialised_ = StartSendThread();
    } catch (const std::exception& e) {
        log_->write(LogError, src, std::string(InitFailed) + InitError + e.what());
        initialised_ = false;
    }
    return initialised_;
}

// Runs with mu_ held by Init(), so nothing called from here, ShowConsole() included, may lock mu_.
// Mails left on disk are queued before the start mail, and the worker starts last, so it meets
// them in that order.
bool TQApSMTPManager::StartSendThread() {
    thread_ = std::make_shared<TSendProcessThread>(queueDir_, sendDir_, initValues_, log_, queue_, appName_, factory_);
    thread_->LoadMailListFromDisk();
    if (initValues_.value("SMTP_AutoShowConsole") == "1") ShowConsole();
    if (initValues_.value("SMTP_ToStartAppSend") == "1") thread_->QueueNotification(1);
    thread_->Resume();
    return true;
}

// Moves the thread out under mu_ and stops it with mu_ free, so other callers do not wait for the
// stop, and a second call finds nothing to do. With notify, the worker gets up to 31 seconds to
// reach the marker; Terminate() then ends it in either case. SaveMailListToDisk() has to come
// last, since it needs the thread to have ended.
void TQApSMTPManager::StopSendThread(bool notify) {
    std::shared_ptr<TSendProcessThread> t;
    bool stopMail = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        t = std::move(thread_);
        stopMail = notify && initValues_.value("SMTP_ToStopAppSend") == "1";
    }
    if (!t) return;
    if (notify) {
        t->QueueStop(stopMail);
        t->waitFinished(std::chrono::seconds(31));
    }
    t->Terminate();
    t->SaveMailListToDisk();
}

void TQApSMTPManager::Quit() {
    {
        // Set before the stop begins, so that a SendMail() already past its first check still sees
        // it and drops its mail.
        std::lock_guard<std::mutex> q(queue_->lock);
        quitting_ = true;
    }
    StopSendThread(true);
    std::lock_guard<std::mutex> g(mu_);
    initialised_ = false;
}

bool TQApSMTPManager::Refresh() {
    log_->write(LogWarning, "TQApSMTPManager.Refresh", "Capability not supported.");
    return false;
}

bool TQApSMTPManager::SetGlobalObjects(const Variant& globalObjects) {
    const char* src = "TQApSMTPManager.SetGlobalObjects";
    const Variant& v = globalObjects.deref();
    if (v.isEmpty()) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable GlobalHolderObjects is Unassigned.");
        return false;
    }
    if (!v.isArray()) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable GlobalHolderObjects is not an array.");
        return false;
    }
    if (v.array().dims() != 2) {
        log_->write(LogError, src, std::string(InitFailed) + "Variable GlobalHolderObjects is not an two-dimensional array.");
        return false;
    }
    try {
        const SafeArray& a = v.array();
        const int32_t col = a.lbound(2) + 1;
        // The texts are thrown away: the loop serves to make a second-column element that cannot
        // be converted throw before globalObjects_ is replaced. An array with a single column
        // skips it.
        if (col <= a.ubound(2))
            for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) (void)a.at(r, col).toText();
        std::lock_guard<std::mutex> g(mu_);
        globalObjects_ = v;
        return true;
    } catch (const std::exception& e) {
        log_->write(LogError, src, std::string(InitFailed) + InitError + e.what());
        return false;
    }
}

bool TQApSMTPManager::KillGlobalObjects() {
    // Declared outside the locked block, so the old objects are released when the method returns,
    // with mu_ free. Code that runs on their release can then call back into this object.
    Variant old;
    {
        std::lock_guard<std::mutex> g(mu_);
        old = std::move(globalObjects_);
        globalObjects_ = Variant();
    }
    log_->detach();
    return true;
}

bool TQApSMTPManager::ShowConsole() { return true; }

// Returns 0 when the console was taken, 1 when one is registered already and 2 when the argument
// holds no object. unregisterConsole() shares 0 and 2 and adds 3 for no console registered.
int32_t TQApSMTPManager::registerConsole(Variant& consoleRef) {
    std::lock_guard<std::mutex> g(mu_);
    if (holdsObject(console_)) return 1;
    if (!holdsObject(consoleRef)) return 2;
    console_ = consoleRef.deref();
    return 0;
}

int32_t TQApSMTPManager::unregisterConsole(Variant& consoleRef) {
    Variant old;
    std::lock_guard<std::mutex> g(mu_);
    if (!holdsObject(console_)) return 3;
    if (!holdsObject(consoleRef)) return 2;
    old = std::move(console_);
    console_ = Variant();
    return 0;
}

std::string TQApSMTPManager::getConsoleProgId() { return std::string(); }

void TQApSMTPManager::refuse(const std::string& reason) {
    log_->write(LogWarning, SrcSendMail, "Abort sending the mail.\r\n" + reason);
}

// Copies what it needs under mu_ and does the rest without that lock, so reading the table and
// writing files do not block other callers. Refusals go through refuse(), which only logs; the
// false result is returned separately each time.
bool TQApSMTPManager::SendMail(const Variant& params) {
    std::shared_ptr<TSendProcessThread> thread;
    std::string fromName, fromAddress;
    fs::path queueDir, sendDir;
    std::string appName;
    {
        std::lock_guard<std::mutex> g(mu_);
        thread = thread_;
        if (!initialised_ || !thread) {
            refuse("The Mail Manager Service is not initialized.");
            return false;
        }
        fromName = initValues_.value("SMTP_AdministratorName");
        fromAddress = initValues_.value("SMTP_AdministratorAddress");
        queueDir = queueDir_;
        sendDir = sendDir_;
        appName = appName_;
    }
    auto m = std::make_unique<TSMTPMessage>("Quellon - " + appName, MailStateReady, queueDir, sendDir, log_);
    std::vector<TAttachItem> rows;
    std::string priority;
    try {
        Ref<Object> table = params.deref().toObject();
        if (!table) throw std::runtime_error("The mail parameters are no table.");
        auto key = [&](const char* name) { return table->call("getValueByKey", {Variant(name)}); };
        priority = key("SMTP_SendingPriority").toText();
        m->f.subject = key("SMTP_Subject").toText();
        // Entries that are empty after trimming are dropped, so a list of blanks is refused below
        // like an empty one. A value that is not a one-dimensional array adds no recipient, while
        // for the two copy lists it simply means none.
        if (auto to = textsOf(key("SMTP_ToAddress")))
            for (const auto& t : *to)
                if (auto a = trimControls(t); !a.empty()) m->f.to.push_back(a);
        m->f.carbonCopy = textsOf(key("SMTP_ToCarbonCopy")).value_or(std::vector<std::string>());
        m->f.blindCarbonCopy = textsOf(key("SMTP_ToBlindCarbonCopy")).value_or(std::vector<std::string>());
        Variant attach = key("SMTP_Attachments");
        if (attach.deref().isArray() && attach.deref().array().dims() == 2) {
            const SafeArray& a = attach.deref().array();
            // Columns are counted from the array's own lower bound: the first tells content from a
            // file, the second is the name and the third the content. Columns that the array lacks
            // leave their fields empty.
            const int32_t c0 = a.lbound(2), c1 = a.ubound(2);
            for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
                TAttachItem item;
                item.isContent = text::iequals(a.at(r, c0).toText(), "asContent");
                if (c0 + 1 <= c1) item.name = a.at(r, c0 + 1).toText();
                if (c0 + 2 <= c1) item.content = a.at(r, c0 + 2).toText();
                rows.push_back(std::move(item));
            }
        }
        m->f.body = textLines(key("SMTP_MailBody").toText());
    } catch (const std::exception& e) {
        refuse(e.what());
        return false;
    } catch (...) {
        refuse("The mail parameters cannot be read.");
        return false;
    }
    m->f.fromName = std::move(fromName);
    m->f.fromAddress = std::move(fromAddress);
    m->f.organisation = "Quellon";
    if (m->f.to.empty()) {
        refuse("Key [SMTP_ToAddress] cannot be empty.");
        return false;
    }
    if (m->f.fromAddress.empty()) {
        refuse("Key [SMTP_FromAddress] cannot be empty.");
        return false;
    }
    // Nothing that could add a header line or an SMTP command gets queued.
    if (smtp::hasLineBreak(m->f.subject)) {
        refuse("Key [SMTP_Subject] cannot hold a line break.");
        return false;
    }
    // The line break is looked for in the whole entry, before trimming, so one at either end
    // counts too. Entries that are empty after trimming pass, which matters for the copy lists,
    // where they are not dropped earlier.
    auto badList = [](const std::vector<std::string>& list) {
        for (const auto& e : list) {
            std::string_view a = smtp::trimAddress(e);
            if (smtp::hasLineBreak(e) || (!a.empty() && !smtp::isSafeAddress(a))) return true;
        }
        return false;
    };
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"SMTP_ToAddress", &m->f.to}, {"SMTP_ToCarbonCopy", &m->f.carbonCopy}, {"SMTP_ToBlindCarbonCopy", &m->f.blindCarbonCopy}};
    for (const auto& [name, list] : lists)
        if (badList(*list)) {
            refuse(std::string("Key [") + name + "] holds an address that is not valid.");
            return false;
        }
    if (!smtp::isSafeAddress(smtp::trimAddress(m->f.fromAddress)) || smtp::hasLineBreak(m->f.fromName)) {
        refuse("Init value [SMTP_AdministratorAddress] or [SMTP_AdministratorName] is not valid.");
        return false;
    }

    m->ConvertAttachments(rows);
    // The mail is written before it is queued, so one that is accepted already has its queue file
    // if the process ends before it is sent.
    if (!m->SaveToFile()) {
        m->removeFiles();
        refuse("The mail cannot be written to the queue folder.");
        return false;
    }
    {
        // quitting_ is read under the lock that Quit() sets it under. The files just written have
        // to go, or the next start would load and send a mail that the caller was told had failed.
        std::lock_guard<std::mutex> q(queue_->lock);
        if (quitting_) {
            m->removeFiles();
            return false;
        }
    }
    // Each HSP mail goes to the very front, so of two such mails waiting together, the later one
    // is sent first.
    if (text::iequals(priority, "HSP")) thread->InsertMessage(std::move(m), 0);
    else thread->AppendMessage(std::move(m));
    return true;
}

}  // namespace quellon::mail
