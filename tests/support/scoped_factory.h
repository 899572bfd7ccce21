#pragma once
// Registers a process-wide factory for a scope and puts back the one that
// was registered before.

namespace vrd::test {

template <typename Factory, Factory (*Register)(Factory)>
class ScopedFactory {
public:
    explicit ScopedFactory(Factory factory) : previous_(Register(factory)) {}
    ~ScopedFactory() { Register(previous_); }
    ScopedFactory(const ScopedFactory&) = delete;
    ScopedFactory& operator=(const ScopedFactory&) = delete;

private:
    Factory previous_;
};

}  // namespace vrd::test
