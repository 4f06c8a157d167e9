#pragma once
// What Enter in a text box means. The browser submits a form through its first
// submit button, and each page's form holds many (the bar's, the language
// flags, the rows'), so every page puts a hidden default button of its own
// first. A post that holds it came from Enter; the controller turns it into the
// button the user means: that of the first box of a list that holds text, else
// the main button of the page shown. A post without it came from a click, which
// stays what it was.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class EnterKey {
public:
    // A posted field's text; nothing when the post does not hold the field.
    using Posted = std::function<std::optional<std::string>(const std::string& field)>;

    // The tag parameters: the default button's posted name, `box=… button=…; …` and `page=… button=…; …`.
    // A malformed entry throws std::invalid_argument.
    void init(const std::string& field, const std::string& boxes, const std::string& pages);
    // Read while the post is taken, before the focus has moved: the boxes of the page posted.
    void take(const Posted& posted);
    // Whether the post taken came from Enter.
    bool pending() const { return pending_; }
    // The button Enter presses, once the focus has settled on the page shown; empty when
    // the post was no Enter or the page has no main button. Forgets the post.
    std::string button(const std::string& pageShown);
    // The posted name of the default button.
    const std::string& field() const { return field_; }
    // Forgets the post: a box whose action is not a button of the page (a list row's) took the Enter.
    void forget() { pending_ = false; }

private:
    struct Rule {
        std::string key, button;
    };
    std::string field_;
    std::vector<Rule> boxes_, pages_;
    bool pending_ = false;
    std::string boxButton_;  // the button of the box that held text; empty for the page's own
};
