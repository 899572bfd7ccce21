#pragma once
// No exception crosses the Qt event loop: every slot and handler of ours
// runs in Guarded, which hands a failure to the application's exception
// handler (data::HandleCurrentException: a silent abort goes nowhere, any
// other failure to the desk's failure sink). The application object's
// notify catches whatever still escapes, the same way.

#include <type_traits>
#include <utility>

#include "platform/data/db_errors.h"

namespace quarvel {

template <class F>
void RunGuarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        try {
            vrd::data::HandleCurrentException();
        } catch (...) {
            // The sink itself failed: nothing is left to tell.
        }
    }
}

// A callable for connect(): the handler wrapped in RunGuarded. A handler
// that takes none of the signal's arguments is called without them.
template <class F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) mutable noexcept {
        RunGuarded([&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}

}  // namespace quarvel
