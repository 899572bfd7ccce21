#pragma once

// A cast for a path run at every statement whose object is almost always
// of exactly the type asked for: the type's identity is compared first,
// which costs less than the dynamic cast's walk of the hierarchy; any
// other object still gets the dynamic cast's answer.

#include <typeinfo>

namespace vrd {

template <class T, class U>
T* ExactTypeFirstCast(U* p) {
    if (p == nullptr) return nullptr;
    if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
    return dynamic_cast<T*>(p);
}

}  // namespace vrd
