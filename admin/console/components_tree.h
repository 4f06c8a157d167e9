#pragma once
// The components tree of one session, read from the session's architecture
// table: one node per component with its progID, instance, template and path.
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/object.h"

namespace console {

struct ComponentNode {
    std::string text;
    int image = 0, selectedImage = 0;
    int level = 0;
    bool expanded = false;
    std::vector<std::unique_ptr<ComponentNode>> children;
    ComponentNode* add(std::string text, int image, int selectedImage);
};

struct ComponentsTree {
    std::unique_ptr<ComponentNode> root;
    int count = 0;
    int maxLevel = 0;
    // Nodes in tree order (the root first).
    std::vector<ComponentNode*> ordered() const;
    // The first node whose text holds the text, both in lower case; null when none.
    ComponentNode* find(const std::string& text) const;
    void expandAll(bool expanded);
};

int componentImage(const std::string& progId);
// getSessionArchitecture(sid, table) on the application's object; a failed
// call or a result other than 0 leaves only the root.
ComponentsTree loadComponentsTree(const quellon::Ref<quellon::Object>& application, const std::string& sid);
std::string componentNotFoundText(const std::string& text);

}  // namespace console
