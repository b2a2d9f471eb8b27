// Clang's thread-safety attributes as macros: which mutex guards a field and
// which a function needs, checked by -Wthread-safety (nothing under other compilers).
#pragma once

#if defined(__clang__)
#define KELP_THREAD_ATTR(x) __attribute__((x))
#else
#define KELP_THREAD_ATTR(x)
#endif

#define CAPABILITY(x) KELP_THREAD_ATTR(capability(x))
#define SCOPED_CAPABILITY KELP_THREAD_ATTR(scoped_lockable)
#define GUARDED_BY(x) KELP_THREAD_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) KELP_THREAD_ATTR(pt_guarded_by(x))
#define REQUIRES(...) KELP_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KELP_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KELP_THREAD_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KELP_THREAD_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KELP_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS KELP_THREAD_ATTR(no_thread_safety_analysis)
