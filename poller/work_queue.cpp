// Work queue: the checked condition calls and the queue set-up.
#include "poller/work_queue.h"

#include <cstdio>

void queue_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  if (pthread_cond_wait(cond, mutex) != 0) puts("pthread_cond_wait error");
}

// The checked form over the native mutex, which the analysis does not follow.
void queue_wait(pthread_cond_t* cond, Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS {
  queue_wait(cond, mutex->native());
}

void queue_broadcast(pthread_cond_t* cond) {
  if (pthread_cond_broadcast(cond) != 0) puts("pthread_cond_broadcast error");
}

void work_queue_init(WorkQueue* queue) {
  if (pthread_mutex_init(queue->mutex.native(), nullptr) != 0) puts("pthread_mutex_init error");
  if (pthread_cond_init(&queue->done, nullptr) != 0) puts("pthread_cond_init error");
  if (pthread_cond_init(&queue->go, nullptr) != 0) puts("pthread_cond_init error");
  queue->work_count = 0;
  queue->current = nullptr;
}
