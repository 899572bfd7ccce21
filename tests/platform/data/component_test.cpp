#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/component.h"

namespace vrd::data {
namespace {

// Records every notice it hears as "name:+other" or "name:-other".
class Recorder : public TComponent {
public:
    Recorder(TComponent* owner, std::string name, std::vector<std::string>* log) : TComponent(owner), log_(log) {
        SetName(std::move(name));
    }
    ~Recorder() override {
        if (log_ != nullptr) log_->push_back("free " + Name());
    }
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        // An insert notice comes once the component is whole: its type shows.
        const bool whole = dynamic_cast<Recorder*>(c) != nullptr;
        if (op == TOperation::opInsert && !whole) log_->push_back(Name() + ":partial");
        log_->push_back(Name() + (op == TOperation::opInsert ? ":+" : ":-") + c->Name());
    }

private:
    std::vector<std::string>* log_;
};

TEST(Component, OwnerFreesWhatItOwnsLastFirst) {
    std::vector<std::string> log;
    auto owner = std::make_unique<Recorder>(nullptr, "owner", &log);
    auto* a = MakeComponent<Recorder>(owner.get(), "a", &log);
    MakeComponent<Recorder>(owner.get(), "b", &log);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->FindComponent("A"), a);
    EXPECT_EQ(a->Owner(), owner.get());
    log.clear();
    owner.reset();
    // The owner is past its own destructor and hears nothing; a still hears of b.
    EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "a:-b", "free a"}));
}

TEST(Component, InsertAndRemoveNoticesReachOwnerAndSiblings) {
    std::vector<std::string> log;
    Recorder owner(nullptr, "owner", &log);
    auto* a = MakeComponent<Recorder>(&owner, "a", &log);
    MakeComponent<Recorder>(&owner, "b", &log);
    EXPECT_EQ(log, (std::vector<std::string>{"a:+a", "owner:+a", "b:+b", "a:+b", "owner:+b"}));
    log.clear();
    delete a;  // freed before its owner: the owner forgets it
    EXPECT_EQ(log, (std::vector<std::string>{"free a", "b:-a", "owner:-a"}));
    EXPECT_EQ(owner.ComponentCount(), 1);
    log.clear();
}

TEST(Component, FreeNotificationWorksBothWaysAndCanBeWithdrawn) {
    std::vector<std::string> log;
    auto x = std::make_unique<Recorder>(nullptr, "x", &log);
    auto y = std::make_unique<Recorder>(nullptr, "y", &log);
    auto z = std::make_unique<Recorder>(nullptr, "z", &log);
    x->FreeNotification(y.get());
    x->FreeNotification(z.get());
    z->RemoveFreeNotification(x.get());
    y.reset();
    x.reset();  // y is gone and z withdrew: nobody hears of x
    EXPECT_EQ(log, (std::vector<std::string>{"free y", "x:-y", "free x"}));
}

TEST(Component, StatesLoadingDesigningDestroying) {
    std::vector<std::string> log;
    Recorder owner(nullptr, "owner", &log);
    owner.SetDesigning(true);
    auto* child = MakeComponent<Recorder>(&owner, "c", &log);
    EXPECT_TRUE(child->IsDesigning());  // made inside a designed owner
    owner.SetDesigning(false);
    EXPECT_FALSE(child->IsDesigning());

    child->SetLoading(true);
    EXPECT_EQ(child->ComponentState(), csLoading);
    child->Loaded();
    EXPECT_FALSE(child->IsLoading());

    owner.Destroying();
    EXPECT_TRUE(child->IsDestroying());
}

}  // namespace
}  // namespace vrd::data
