#pragma once
// A mutual-exclusion lock of the platform's own: the Windows build's C++ library (MinGW's win32
// thread model) has no std::mutex.

#include <cstddef>

namespace veloria {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    alignas(std::max_align_t) unsigned char storage_[64];
};

// Holds a Lock for the scope it lives in.
class Held {
public:
    explicit Held(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Lock& lock_;
};

}  // namespace veloria
