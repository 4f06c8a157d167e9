/*
 * Turns the server's answers about applications into the state the console shows, and links the
 * nodes of its tree. An application keeps the information table it last fetched; status, name and
 * reference come from that table and age until refresh() runs. checkAlive() calls the application
 * itself instead. Nodes own their children and keep a plain pointer to their parent.
 */
#include "admin/console/console_tree.h"

#include "admin/console/app_children.h"

namespace console {

int statusImage(int32_t status) {
    switch (status) {
    case statusStopping:
    case statusStarting: return imagePending;
    case statusStopped: return imageStopped;
    case statusStarted: return imageStarted;
    case statusDisabled: return imageDisabled;
    default: return imageNone;
    }
}

std::string statusText(int32_t status) {
    switch (status) {
    case statusStopping:
    case statusStarting: return "starting (stopping)";
    case statusStopped: return "stopped";
    case statusStarted: return "started";
    case statusDisabled: return "disabled";
    default: return "unknown";
    }
}

Variant tableValue(const Variant& table, const std::string& key) {
    Ref<Object> t = table.toObject();
    if (!t) return {};
    return t->call("getValueByKey", {Variant(key)});
}

ApplicationObject::ApplicationObject(Ref<Object> server, std::string key) : key_(std::move(key)), server_(std::move(server)) {
    refresh();
}

void ApplicationObject::refresh() {
    info_ = server_->call("getApplicationInfo", {Variant(key_)});
    reference_ = tableValue(info_, "Reference");
}

int32_t ApplicationObject::status() const {
    Variant s = tableValue(info_, "Status");
    // A missing status reads as 0, which statusText() gives as "unknown".
    return s.isEmpty() ? 0 : s.toI4();
}

void ApplicationObject::setStatus(int32_t status) {
    if (Ref<Object> t = info_.toObject()) t->call("add", {Variant("Status"), Variant(status)});
}

std::string ApplicationObject::name() const { return tableValue(info_, "Name").toText(); }

bool ApplicationObject::checkAlive() {
    // Only a started application is asked; every other status passes as alive.
    if (status() != statusStarted) return true;
    try {
        Ref<Object> app = reference_.toObject();
        // Thrown to share the handling of an application that does not answer.
        if (!app) throw std::runtime_error("no application object");
        app->call("status");
        return true;
    } catch (const std::exception&) {
        try {
            server_->call("stopApplication", {Variant(key_)});
        } catch (const std::exception&) {
            // The server went with its application: nothing to stop.
        }
        setStatus(statusStopped);
        return false;
    }
}

Node* Node::add(std::unique_ptr<Node> child) {
    child->parent = this;
    children.push_back(std::move(child));
    // The pointer stays good when the vector grows, as each node has its own allocation.
    return children.back().get();
}

int Node::index() const {
    if (!parent) return -1;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this) return static_cast<int>(i);
    return -1;
}

int Node::level() const {
    int l = 0;
    for (const Node* p = parent; p; p = p->parent) ++l;
    return l;
}

Node::Node(NodeKind k, std::string t, int img, int sel)
    : kind(k), text(std::move(t)), image(img), selectedImage(sel) {}

// Defined here, where app_children.h is included, because the header only declares ServicesObject
// and unique_ptr needs the complete type to delete it.
Node::~Node() = default;

}  // namespace console
