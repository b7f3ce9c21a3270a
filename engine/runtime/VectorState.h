// The vector unit's upper state. Code built for AVX may leave the upper halves of the vector
// registers in use (painting libraries do, behind an event handler); until they are cleared,
// every SSE instruction that runs next waits on them, and the engine's own code, built for
// plain x86-64, ran at about half speed after each handler that had painted.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// Clears the upper halves on processors with AVX; does nothing elsewhere.
void ClearUpperVectorState() noexcept;

// Every handler of the caller's (an event, a prompt, a result handler) is called through here,
// so that none can hand the engine a dirty vector unit. Gives back what the handler returns.
template <typename THandler, typename... TArgs>
decltype(auto) CallHandler(const THandler &Handler, TArgs &&...Args)
{
    if constexpr (std::is_void_v<std::invoke_result_t<const THandler &, TArgs...>>) {
        std::invoke(Handler, std::forward<TArgs>(Args)...);
        ClearUpperVectorState();
    } else {
        decltype(auto) result = std::invoke(Handler, std::forward<TArgs>(Args)...);
        ClearUpperVectorState();
        return result;
    }
}
