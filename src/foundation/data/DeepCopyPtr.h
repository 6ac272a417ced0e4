#pragma once
// An owning pointer whose copies own a copy of the pointee, so that a class
// holding one keeps its defaulted copy operations.
#include <memory>

template <class T>
class DeepCopyPtr : public std::unique_ptr<T> {
public:
    using std::unique_ptr<T>::unique_ptr;
    using std::unique_ptr<T>::operator=;

    DeepCopyPtr() = default;
    DeepCopyPtr(std::unique_ptr<T> owned) noexcept : std::unique_ptr<T>(std::move(owned)) {}
    DeepCopyPtr(const DeepCopyPtr& other) : std::unique_ptr<T>(other ? std::make_unique<T>(*other) : nullptr) {}
    DeepCopyPtr(DeepCopyPtr&&) noexcept = default;
    DeepCopyPtr& operator=(const DeepCopyPtr& other) {
        if (this != &other) this->reset(other ? new T(*other) : nullptr);
        return *this;
    }
    DeepCopyPtr& operator=(DeepCopyPtr&&) noexcept = default;
};
