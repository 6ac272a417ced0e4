#pragma once
// Whether the loop thread is inside a handler: the callback of an fd watch
// (a datagram or a socket), of a timer, or a posted call. A handler must not wait for the
// user: a modal box there runs a nested loop, which runs other handlers
// half-way through this one. It asks later instead.

namespace platform {

namespace detail {
inline thread_local int handlerDepth = 0;
}

inline bool InHandler() { return detail::handlerDepth > 0; }

// Held by a loop while it runs a watch's or a timer's callback or posted calls.
class HandlerScope {
public:
    HandlerScope() { ++detail::handlerDepth; }
    ~HandlerScope() { --detail::handlerDepth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace platform
