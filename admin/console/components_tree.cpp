/*
 * Turns a session's nested architecture table into a tree of display nodes. loadComponentsTree
 * makes the root, asks the application object for the table and passes it to addEntries, which
 * recurses into nested tables and empties each one once it has been read. Every component node
 * gets four property leaves ahead of its nested components, so ordered, find and expandAll visit
 * leaves as well as components.
 */
#include "admin/console/components_tree.h"

#include "admin/console/console_tokenizer.h"
#include "platform/automation/variant.h"
#include "platform/text/casefold.h"

namespace console {
namespace {

using quellon::Ref;
using quellon::Variant;

// A key packs its fields with "|", and the one at index 4 is not read: "Box|T|Lib.CEdit|/p|x|7"
// gives the node "Box" with image 7, template "T", path "/p" and instance "7".
void addEntries(ComponentsTree& tree, ComponentNode* parent, const Ref<quellon::Object>& table) {
    int32_t n = table->call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        ++tree.count;
        ConsoleTokenizer fields(table->call("getKeyByIndex", {Variant(i)}).toText(), "|");
        // Empty fields must count, or a key without a template would shift its progID and path
        // down by one.
        fields.setReturnEmptyTokens(true);
        const std::string name = fields.getToken(0), templ = fields.getToken(1), progId = fields.getToken(2),
                          path = fields.getToken(3), instance = fields.getToken(5);
        int img = componentImage(progId);
        ComponentNode* c = parent->add(name, img, img);
        c->add("ProgID: " + progId, 3, 3);
        c->add("Instance: " + instance, 3, 3);
        c->add("Template: " + (templ.empty() ? std::string(parent->level == 0 ? "<none>" : "none") : templ), 4, 4);
        c->add("Path: " + path, 4, 4);
        // Components directly below the root have level 1 and leave maxLevel at 0; the first
        // nested ones raise it to 2. The property leaves are a level deeper but are not counted.
        if (c->level > 1 && c->level > tree.maxLevel) tree.maxLevel = c->level;
        Variant value = table->call("getValueByIndex", {Variant(i)});
        if (value.isObject() && value.toObject()) {
            Ref<quellon::Object> child = value.toObject();
            addEntries(tree, c, child);
            child->call("clear");
        }
    }
}

// Parents come before their children and siblings keep the order they were added in, which decides
// what find meets first.
void collect(ComponentNode* n, std::vector<ComponentNode*>& out) {
    out.push_back(n);
    for (auto& c : n->children) collect(c.get(), out);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The parent owns the new node and the caller gets a plain pointer. It stays valid when the vector
// grows, because only the unique_ptr moves.
ComponentNode* ComponentNode::add(std::string t, int img, int sel) {
    auto n = std::make_unique<ComponentNode>();
    n->text = std::move(t);
    n->image = img;
    n->selectedImage = sel;
    n->level = level + 1;
    children.push_back(std::move(n));
    return children.back().get();
}

std::vector<ComponentNode*> ComponentsTree::ordered() const {
    std::vector<ComponentNode*> out;
    if (root) collect(root.get(), out);
    return out;
}

// Property leaves match too, so "progid" stops at the first "ProgID: " leaf. An empty text matches
// the root, and a tree without a root gives null.
ComponentNode* ComponentsTree::find(const std::string& text) const {
    const std::string wanted = lower(text);
    for (ComponentNode* n : ordered())
        if (lower(n->text).find(wanted) != std::string::npos) return n;
    return nullptr;
}

void ComponentsTree::expandAll(bool expanded) {
    for (ComponentNode* n : ordered()) n->expanded = expanded;
}

// The match is case-sensitive and may lie anywhere in the progID: "Lib.CEdit.1" gives 7. The first
// entry that fits wins, and 2 stands for everything else.
int componentImage(const std::string& progId) {
    static const std::pair<const char*, int> byName[] = {{"CPanel", 6},     {"CEdit", 7},       {"CChoice", 8},
                                                         {"CLabel", 9},     {"CUser", 10},      {"CButton", 11},
                                                         {"CCheckBox", 12}, {"CImgButton", 13}, {"CRadioPanel", 14},
                                                         {"CLangPanel", 15}};
    for (auto [name, img] : byName)
        if (progId.find(name) != std::string::npos) return img;
    return 2;
}

ComponentsTree loadComponentsTree(const Ref<quellon::Object>& application, const std::string& sid) {
    ComponentsTree tree;
    tree.root = std::make_unique<ComponentNode>();
    tree.root->text = "Components Tree";
    tree.root->image = 0;
    tree.root->selectedImage = 1;
    Variant table;
    int32_t result = -1;
    try {
        Variant id(sid);
        // The table comes back through the second by-reference argument, while the return value is
        // only the result code.
        result = application->call("getSessionArchitecture", {Variant::byRef(id), Variant::byRef(table)}).toI4();
    } catch (const std::exception&) {
        result = -1;
    }
    if (result == 0 && table.isObject() && table.toObject()) {
        Ref<quellon::Object> t = table.toObject();
        addEntries(tree, tree.root.get(), t);
        t->call("clear");
    }
    tree.root->expanded = true;
    return tree;
}

std::string componentNotFoundText(const std::string& text) { return "Component \"" + text + "\" was not found."; }

}  // namespace console
