#pragma once
// TComponent: a named object that may own other components, the way the
// dataset framework ties sessions, database components, datasets and data
// sources together.
//
// Ownership. A component made with an owner is owned by it: the owner frees
// it (the last made first) when the owner is freed, so an owned component
// lives on the heap and nobody else deletes it, unless it is deleted before
// its owner, which then simply forgets it. A component without an owner
// belongs to whoever made it (a std::unique_ptr or a local).
//
// Notices. Notification(component, operation) tells a component that
// another one was inserted into or removed from its owner; the base body
// passes each notice on to the components this one owns, so overrides call
// it. A removal notice is also sent to every component that asked for a
// free notice (FreeNotification). The removed component may already be half
// destroyed when its removal notice arrives: receivers compare its address
// with the references they keep and do nothing else with it.
//
// Insert notices go out only once the new component is whole, which a base
// constructor cannot know: MakeComponent<T>(owner, ...) makes the component
// and then announces it; a component made with `new T(owner)` is owned but
// never announced.
//
// States. csLoading while a form would be read (set by whoever reads the
// settings; Loaded clears it), csDesigning in a designer, csDestroying from
// the start of destruction. There is no form reader: callers and tests set
// the first two themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrd::data {

enum TComponentStateFlag : uint8_t {
    csLoading = 1,
    csDesigning = 2,
    csDestroying = 4,
};
using TComponentState = uint8_t;

enum class TOperation { opInsert, opRemove };

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name);

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_.at(static_cast<size_t>(i)); }
    // The owned component of that name (ASCII case ignored), or null.
    TComponent* FindComponent(std::string_view name) const;

    TComponentState ComponentState() const { return state_; }
    bool IsLoading() const { return (state_ & csLoading) != 0; }
    bool IsDesigning() const { return (state_ & csDesigning) != 0; }
    bool IsDestroying() const { return (state_ & csDestroying) != 0; }
    void SetLoading(bool value);
    // Also for every owned component, as a designer marks a whole form.
    void SetDesigning(bool value);
    // Marks this component and those it owns as being destroyed. The
    // destructor does it; a derived destructor calls it first when its own
    // clean-up must already see the state.
    void Destroying();

    // Ends loading: clears csLoading. Overrides apply what was read and call
    // this body.
    virtual void Loaded();

    // Asks for a removal notice when other is freed (and gives other one when
    // this is freed).
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Sends the insert notice of a component already owned by owner to the
    // owner (and through it to the owner's components). MakeComponent calls it.
    static void Announce(TComponent* component);

    virtual void Notification(TComponent* component, TOperation operation);

private:
    void Forget(TComponent* component);
    void RemoveFreeNotify(TComponent* other);

    std::string name_;
    TComponent* owner_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    TComponentState state_ = 0;
};

// A component of type T made with owner as its first constructor argument
// and announced to the owner's components once whole.
template <typename T, typename... Args>
T* MakeComponent(TComponent* owner, Args&&... args) {
    T* component = new T(owner, std::forward<Args>(args)...);
    TComponent::Announce(component);
    return component;
}

// ASCII letters compared without case, the way the framework compares
// component, field and parameter names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vrd::data
