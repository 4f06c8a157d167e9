/*
 * Numbers tree nodes depth first, parent before children, and builds the path from the root to the
 * selected node with those numbers. absoluteIndex and nodeAt are inverses because walk and find
 * visit nodes in the same order.
 */
#include "admin/console/navigate_box.h"

namespace console {
namespace {

// The counter ends as the number of nodes visited before the target. With root children A and C,
// and B under A, the indexes are root 0, A 1, B 2, C 3.
bool walk(const Node* n, const Node* target, int& counter) {
    if (n == target) return true;
    ++counter;
    for (const auto& c : n->children)
        if (walk(c.get(), target, counter)) return true;
    return false;
}

// The count left is shared by the whole recursion, so each visited node uses up one step and an
// index past the end gives null.
Node* find(Node* n, int& left) {
    if (left == 0) return n;
    --left;
    for (const auto& c : n->children)
        if (Node* hit = find(c.get(), left)) return hit;
    return nullptr;
}

}  // namespace

int absoluteIndex(const Node* root, const Node* node) {
    int counter = 0;
    if (!root || !node || !walk(root, node, counter)) return -1;
    return counter;
}

Node* nodeAt(Node* root, int index) {
    if (!root || index < 0) return nullptr;
    return find(root, index);
}

void NavigateBox::loadFromTree(const Node* root, const Node* selected) {
    lastIndex_ = -1;
    items_.clear();
    if (!root || !selected) return;
    // Climbs from the node to the root, inserting at the front so that the root comes first.
    for (const Node* n = selected; n; n = n->parent)
        items_.insert(items_.begin(), Item{n->text, n->selectedImage, n->level(), absoluteIndex(root, n)});
    lastIndex_ = static_cast<int>(items_.size()) - 1;
}

std::optional<int> NavigateBox::choose(int itemIndex) {
    if (itemIndex == lastIndex_ || itemIndex < 0 || itemIndex >= static_cast<int>(items_.size())) return std::nullopt;
    lastIndex_ = itemIndex;
    return items_[static_cast<size_t>(itemIndex)].absoluteIndex;
}

}  // namespace console
