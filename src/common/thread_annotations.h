// Thread-safety annotations, checked by clang's -Wthread-safety and ignored by other compilers:
// GUARDED_BY(mutex_) next to the member a mutex guards, REQUIRES(mutex_) on functions called with
// it held, and the capability markings of our Mutex (common/mutex.h).
#pragma once

#if defined(__clang__)
#define QUORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUORVANE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) QUORVANE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY QUORVANE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) QUORVANE_THREAD_ANNOTATION(guarded_by(mutex))
#define PT_GUARDED_BY(mutex) QUORVANE_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define REQUIRES(...) QUORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) QUORVANE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS QUORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
