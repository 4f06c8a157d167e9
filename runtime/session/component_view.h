#pragma once
// The component tree of a first-generation session: one view per place of a
// component in the tree, one wrapper per component object.
#include <string>
#include <vector>

#include "platform/automation/variant.h"
#include "runtime/session/helpers/component_links.h"

class TComponentView;

// Holds the component object created by progID (Empty when creating failed)
// with its faces.
class TQApComponent {
public:
    ComponentLinks links;
    std::string name;
    std::string progId;
    bool single = false;
    TComponentView* view = nullptr;
};

class TComponentView {
public:
    bool focused = false;
    std::string firstPartPath;
    std::vector<TComponentView*> children;  // a single instance may stand under several parents
    TComponentView* focusedChild = nullptr;
    std::string firstPart;
    std::string templateName;
    std::string fullName;
    TComponentView* parent = nullptr;
    bool single = false;
    int32_t handle = -1;
    std::string registeredPath;
    std::string paramText;
    TQApComponent* wrapper = nullptr;

    const quellon::Variant& component() const;
    // The component's faces; empty links (holding Empty) without a component.
    const ComponentLinks& links() const;
};
