// POSIX thread with a chosen stack size (std::thread cannot set one).
#include "core/lock.hpp"
#include "core/startup.hpp"

#include <pthread.h>

namespace veloria {

namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

// Blocks until work has returned. False means no thread was started, so work has not run at all.
bool runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    // A stack size the system rejects, such as one below PTHREAD_STACK_MIN, ends here before any
    // thread is created.
    bool ok = pthread_attr_setstacksize(&attr, stackSize) == 0 &&
              pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    // The thread borrows the caller's work by pointer, so it must finish before this returns.
    if (ok) pthread_join(thread, nullptr);
    return ok;
}

static_assert(sizeof(pthread_mutex_t) <= 64);

// Default attributes: a thread holding the lock must not lock it again.
Lock::Lock() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace veloria
