/*
 * Keeps the ownership tree: constructing a component with an owner enters it in that owner's list,
 * and destroying it first deletes what it owns, then takes it off the list.
 */
#include "platform/vcl/classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Newest first, as the class library frees them; each one leaves the list as it goes.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        // With the link cut, the destructor of last does not search this list.
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_ != nullptr) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
    for (TComponent* c : components_)
        if (c->Name == name) return c;
    return nullptr;
}

bool TComponent::SetStoredProperty(const AnsiString& property, const AnsiString& value) {
    if (property == "Name") {
        Name = value;
        return true;
    }
    return false;
}
