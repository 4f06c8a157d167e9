#pragma once
// OrderFormPage: an order form's markup. The record with its lines, each value
// in a box, and beside a box what the form refused, kept or met there; the
// record's key and the lines' numbers as text. Drawn anew for each page.
#include <string>
#include <vector>

#include "demo/control/form_layout.h"
#include "demo/control/order_record.h"

class OrderFormPage {
public:
    // name: the form's, which every box's name starts with; token: the page's form token.
    OrderFormPage(const FormLayout& layout, const OrderRecord& record, FormWords& words, const std::string& name)
        : layout_(layout), record_(record), words_(words), name_(name) {}

    std::string draw(const std::string& token, const std::string& message);

private:
    void esc(const std::string& s);
    void header();
    void lines();
    void box(const std::string& key, const std::string& value);
    void choice(const std::string& key, const std::string& value, const FormField& field);

    const FormLayout& layout_;
    const OrderRecord& record_;
    FormWords& words_;
    const std::string& name_;
    std::string html_;
};
