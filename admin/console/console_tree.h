#pragma once
// The console's object model: the tree's nodes and the objects they carry,
// the detail lists and the application status rules.
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/object.h"

namespace console {

using quellon::Object;
using quellon::Ref;
using quellon::Variant;

// Indexes of the console's image list.
enum Image : int {
    imageNone = -1,
    imageRoot = 0,
    imageServerOff = 1,
    imageServerOn = 2,
    imageOpen = 4,
    imageStopped = 5,
    imageStarted = 6,
    imagePending = 7,
    imageDisabled = 8,
    imageTools = 10,
    imageBuiltinTool = 11,
    imageServices = 15,
    imageSessions = 16,
    imageStatistics = 19,
};

enum AppStatus : int32_t { statusStopping = 11, statusStopped = 12, statusStarting = 13, statusStarted = 14, statusDisabled = 15 };

// The image of a status, imageNone for an unknown one; its text.
int statusImage(int32_t status);
std::string statusText(int32_t status);

// A table of the server (an HTable), called by member name.
Variant tableValue(const Variant& table, const std::string& key);

// An application under the server node.
class ApplicationObject {
public:
    ApplicationObject(Ref<Object> server, std::string key);  // loads its information
    const std::string& key() const { return key_; }
    // getApplicationInfo on the server; Reference of the answer.
    void refresh();
    int32_t status() const;
    void setStatus(int32_t status);
    std::string name() const;
    const Variant& info() const { return info_; }
    const Variant& reference() const { return reference_; }
    // False once a started application no longer answers: then it is asked to
    // stop and marked stopped. A server that is gone counts as gone too.
    bool checkAlive();

private:
    std::string key_;
    Ref<Object> server_;
    Variant reference_;
    Variant info_;
};

class ServicesObject;

enum class NodeKind { Root, Server, Tools, Application, Services, Sessions, Statistics };

struct Node {
    NodeKind kind;
    std::string text;
    int image = imageNone;
    int selectedImage = imageNone;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool expanded = false;
    std::unique_ptr<ApplicationObject> app;  // Application nodes
    std::unique_ptr<ServicesObject> services;  // Services nodes

    Node(NodeKind k, std::string t, int img, int sel);
    ~Node();
    Node* add(std::unique_ptr<Node> child);
    int index() const;  // among the parent's children, -1 for the root
    int level() const;
};

enum class ListId { Central, Server, Tool, Application, Services, Sessions, Statistics };
inline constexpr int listCount = 7;

struct Column {
    std::string caption;
    int width = -1;  // -1: the default width
    bool right = false;
};

struct Row {
    std::string caption;
    int image = imageNone;
    std::vector<std::string> columns;  // the columns after the first
    Node* node = nullptr;
};

struct ListView {
    std::vector<Column> columns;
    std::vector<Row> rows;
    int selected = -1;
    void clear() {
        rows.clear();
        selected = -1;
    }
};

}  // namespace console
