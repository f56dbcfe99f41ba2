// What the engine keeps for each thread between pictures (the buffer pool, the PNG
// compressor): one object per thread, made on the thread's first use and destroyed when the
// thread ends.
//
// On Windows a C++ thread_local with a destructor cannot be used for this. MinGW-w64's GCC
// keeps thread_local objects in emulated TLS, which frees an object's storage at thread exit
// in no set order with the object's destructor; the destructor then often works on memory
// already given back and in use elsewhere, and a thread that ends corrupts the heap. There the
// objects live in fiber-local storage instead, whose callback destroys them as the thread
// ends. Elsewhere perThread is a plain thread_local.
//
// Code built for Windows keeps any per-thread state with a destructor behind perThread; a
// thread_local of a trivially destructible type (a pointer, a number) is safe everywhere.
#pragma once

#ifdef _WIN32
#include <memory>
#include <new>

#include <windows.h>
#endif

namespace engine {

#ifdef _WIN32

namespace perthread_detail {

template <class T> void NTAPI destroy(void* object) {
    std::unique_ptr<T> owned(static_cast<T*>(object));
}

} // namespace perthread_detail

template <class T> T& perThread() {
    static const DWORD slot = ::FlsAlloc(&perthread_detail::destroy<T>);
    if (slot == FLS_OUT_OF_INDEXES)
        throw std::bad_alloc();
    if (void* object = ::FlsGetValue(slot))
        return *static_cast<T*>(object);
    auto made = std::make_unique<T>();
    if (!::FlsSetValue(slot, made.get()))
        throw std::bad_alloc();
    return *made.release();
}

#else

template <class T> T& perThread() {
    thread_local T object;
    return object;
}

#endif

} // namespace engine
