/*
 * Keeps a tree of owned components, and the free notices between them, consistent while parts of
 * it come and go. A constructor enters the component in its owner's list. Destruction marks the
 * subtree, tells the free-notice partners, deletes the children and then leaves the owner, which
 * sends the removal on to its remaining children. The lists hold plain pointers, so an entry must
 * come off before the object behind it is gone.
 */
#include "platform/data/component.h"

#include <algorithm>

namespace vrd::data {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void Erase(std::vector<TComponent*>& list, TComponent* c) {
    if (auto it = std::find(list.begin(), list.end(), c); it != list.end()) list.erase(it);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) {
        owner_->components_.push_back(this);
        // A component made inside a designed owner is designed too.
        if (owner_->IsDesigning()) state_ |= csDesigning;
    }
}

TComponent::~TComponent() {
    Destroying();
    // Those that asked for a notice hear of this component's end first.
    while (!freeNotifies_.empty()) {
        // Both sides drop their entry before the notice goes out, so the receiver finds no link
        // left to undo. The last entry is read afresh each round because the call may change the
        // list.
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        other->RemoveFreeNotify(this);
        other->Notification(this, TOperation::opRemove);
    }
    // Derived parts are gone by now, so the removal notices that the children cause here run
    // TComponent's own Notification, not an override.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        delete child;  // its destructor takes it off this list
    }
    if (owner_ != nullptr) owner_->Forget(this);
}

void TComponent::Forget(TComponent* component) {
    // Off the list first: the component is half destroyed and hears nothing.
    Erase(components_, component);
    component->owner_ = nullptr;
    Notification(component, TOperation::opRemove);
}

void TComponent::SetName(const std::string& name) { name_ = name; }

TComponent* TComponent::FindComponent(std::string_view name) const {
    // A component that was never named has an empty name, so an empty search would otherwise find
    // the first of those.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameName(c->name_, name)) return c;
    return nullptr;
}

void TComponent::SetLoading(bool value) {
    if (value)
        state_ |= csLoading;
    else
        state_ &= static_cast<TComponentState>(~csLoading);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        state_ |= csDesigning;
    else
        state_ &= static_cast<TComponentState>(~csDesigning);
    for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::Destroying() {
    // A child marked through its owner comes here again from its own destructor and stops.
    if (IsDestroying()) return;
    state_ |= csDestroying;
    for (TComponent* c : components_) c->Destroying();
}

void TComponent::Loaded() { SetLoading(false); }

void TComponent::FreeNotification(TComponent* other) {
    if (other == nullptr || other == this) return;
    // Each list is checked on its own, so asking twice, or from both sides, leaves one entry per
    // side.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (other == nullptr) return;
    RemoveFreeNotify(other);
    other->RemoveFreeNotify(this);
}

void TComponent::RemoveFreeNotify(TComponent* other) { Erase(freeNotifies_, other); }

void TComponent::Announce(TComponent* component) {
    // The owner's base body also passes the notice to the new component itself, which is already
    // in its list.
    if (component->owner_ != nullptr) component->owner_->Notification(component, TOperation::opInsert);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove && component != nullptr) RemoveFreeNotification(component);
    // Last first, over a copy: a receiver may free a component it owns, which
    // then leaves the list and is skipped.
    const std::vector<TComponent*> children = components_;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (std::find(components_.begin(), components_.end(), *it) != components_.end())
            (*it)->Notification(component, operation);
}

}  // namespace vrd::data
