#ifndef TW_THREADHANDOVER_H
#define TW_THREADHANDOVER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

// Qt hands data from one thread to another under its own locks (moveToThread(), the event
// queue, QThread::wait()), which ThreadSanitizer does not see when Qt is not instrumented.
// Where the library relies on such a hand-over, it tells ThreadSanitizer with these marks
// (a release by the giving thread, an acquire by the taking one on the same address). They
// are empty in every other build.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define QN_HANDED_OVER(address) __tsan_release(address)
#define QN_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define QN_HANDED_OVER(address)
#define QN_TAKEN_OVER(address)
#endif

#endif // TW_THREADHANDOVER_H
