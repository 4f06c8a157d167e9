#pragma once
// The toolbar's navigation box: the path from the tree's root to the selected
// node, root first, each entry with its node's picture, level and absolute
// index; choosing an entry tells which node to select.
#include <optional>
#include <string>
#include <vector>

#include "admin/console/console_tree.h"

namespace console {

class NavigateBox {
public:
    struct Item {
        std::string text;
        int image = imageNone;  // the node's selected image
        int level = 0;
        int absoluteIndex = 0;
    };
    // Empty without a tree or selection.
    void loadFromTree(const Node* root, const Node* selected);
    // The absolute index of the chosen entry's node, nothing when the choice
    // is the entry chosen last.
    std::optional<int> choose(int itemIndex);

    const std::vector<Item>& items() const { return items_; }
    int lastIndex() const { return lastIndex_; }

private:
    std::vector<Item> items_;
    int lastIndex_ = -1;
};

// The position of a node in the tree's absolute order (root 0, depth first);
// -1 when it is not in the tree. And the node at a position.
int absoluteIndex(const Node* root, const Node* node);
Node* nodeAt(Node* root, int absoluteIndex);

}  // namespace console
