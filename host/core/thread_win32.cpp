// Windows thread with a chosen stack size.
#include "core/lock.hpp"
#include "core/startup.hpp"

#include <windows.h>

namespace veloria {

namespace {

DWORD WINAPI trampoline(LPVOID arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

}  // namespace

bool runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& work) {
    // With this flag stackSize is the address space reserved for the stack; without it, it would
    // be the amount committed at the start.
    HANDLE thread = CreateThread(nullptr, stackSize, trampoline, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    // work is borrowed by pointer, not copied, so the caller's object must outlive the thread.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

static_assert(sizeof(SRWLOCK) <= 64);

// Slim locks are not recursive: a second lock() on the owning thread would deadlock.
Lock::Lock() { InitializeSRWLock(reinterpret_cast<SRWLOCK*>(storage_)); }
Lock::~Lock() = default;  // a slim lock holds no resources
void Lock::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage_)); }
void Lock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage_)); }

}  // namespace veloria
