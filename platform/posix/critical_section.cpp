// Critical sections: a recursive pthread mutex placed in the opaque storage,
// since a thread may enter one it already holds.
#include <pthread.h>

#include <new>

#include "internal.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "the mutex must fit the storage");
static_assert(alignof(pthread_mutex_t) <= 16, "the storage is 16-byte aligned");

static pthread_mutex_t* mutexOf(CRITICAL_SECTION* section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (section->opaque) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(mutexOf(section)); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(mutexOf(section)); }
