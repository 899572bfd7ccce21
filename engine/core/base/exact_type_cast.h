#pragma once

// A cast for a path run at every statement whose object is almost always
// of exactly the type asked for: the type's identity is compared first,
// which costs less than the dynamic cast's walk of the hierarchy; any
// other object still gets the dynamic cast's answer. A final type has no
// other object to answer for, so a refusal costs the compare alone too (a
// kept copy's run asks whether its root is a join, and mostly it is not).

#include <type_traits>
#include <typeinfo>

namespace vrd {

template <class T, class U>
T* ExactTypeFirstCast(U* p) {
    if (p == nullptr) return nullptr;
    if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
    if constexpr (std::is_final_v<T>)
        return nullptr;
    else
        return dynamic_cast<T*>(p);
}

}  // namespace vrd
