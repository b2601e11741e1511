// Clang's thread-safety attributes, so that -Wthread-safety proves at compile
// time which lock guards which member. Other compilers do not know them; the
// macros then expand to nothing and the code is the same.
#pragma once

#if defined(__clang__)
#define TILLORA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TILLORA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TILLORA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TILLORA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TILLORA_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) TILLORA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) TILLORA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TILLORA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TILLORA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TILLORA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TILLORA_THREAD_ATTRIBUTE(lock_returned(x))
