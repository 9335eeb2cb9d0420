#pragma once

// Clang's thread-safety analysis (-Wthread-safety): which mutex guards which member, which
// functions need it held. Other compilers see nothing.
#if defined(__clang__)
#define PMX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PMX_THREAD_ANNOTATION(x)
#endif

#define PMX_CAPABILITY(name) PMX_THREAD_ANNOTATION(capability(name))
#define PMX_SCOPED_CAPABILITY PMX_THREAD_ANNOTATION(scoped_lockable)
#define PMX_GUARDED_BY(x) PMX_THREAD_ANNOTATION(guarded_by(x))
#define PMX_REQUIRES(...) PMX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PMX_ACQUIRE(...) PMX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PMX_RELEASE(...) PMX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PMX_RETURN_CAPABILITY(x) PMX_THREAD_ANNOTATION(lock_returned(x))
#define PMX_NO_THREAD_SAFETY_ANALYSIS PMX_THREAD_ANNOTATION(no_thread_safety_analysis)
