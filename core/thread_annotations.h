#pragma once

// Lock annotations that clang's -Wthread-safety checks; they expand to nothing
// for other compilers. Use them with Velmar::Mutex (core/mutex.h): the standard
// library's std::mutex carries no capability for the analysis to follow.
#if defined(__clang__)
#define PELORIN_TSA(x) __attribute__((x))
#else
#define PELORIN_TSA(x)
#endif

#define CAPABILITY(x) PELORIN_TSA(capability(x))
#define SCOPED_CAPABILITY PELORIN_TSA(scoped_lockable)
#define GUARDED_BY(x) PELORIN_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) PELORIN_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) PELORIN_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) PELORIN_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) PELORIN_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) PELORIN_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PELORIN_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PELORIN_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) PELORIN_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) PELORIN_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PELORIN_TSA(no_thread_safety_analysis)
