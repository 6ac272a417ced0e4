#pragma once
// A program-wide service that tests replace for a while: the owner asks for
// the installed instance and falls back to its default when there is none.
#include <atomic>

namespace platform {

template <class T>
class Replaceable {
public:
    // The instance a Scope installed, or nullptr.
    T* Installed() const { return installed_.load(std::memory_order_acquire); }

    // Installs an instance for the lifetime of this object; scopes nest.
    class Scope {
    public:
        Scope(Replaceable& slot, T& instance)
            : slot_(slot), previous_(slot.installed_.exchange(&instance, std::memory_order_acq_rel)) {}
        ~Scope() { slot_.installed_.store(previous_, std::memory_order_release); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Replaceable& slot_;
        T* previous_;
    };

private:
    std::atomic<T*> installed_{nullptr};
};

}  // namespace platform
