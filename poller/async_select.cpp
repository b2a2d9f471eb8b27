// Select loop of the asynchronous engine: the sessions' descriptors and timeouts, one select.
#include "poller/async_select.h"

#include <sys/time.h>

#include <ctime>

namespace {

constexpr time_t kIdleWaitSeconds = 1;  // longest wait when no request has a timeout

}  // namespace

void async_wait(AsyncRound* r, LargeFdSet* fds) {
  size_t kept = 0;
  for (size_t a : r->open) {
    if (!r->agents[a].finished && r->table->agents[a].session) r->open[kept++] = a;
  }
  r->open.resize(kept);
  NETSNMP_LARGE_FD_ZERO(fds->get());
  int numfds = 0;
  timeval wait{kIdleWaitSeconds, 0};
  for (size_t a : r->open) {
    int block = 1;
    timeval t{0, 0};
    snmp_sess_select_info2(r->table->agents[a].session.get(), &numfds, fds->get(), &t, &block);
    if (!block && timercmp(&t, &wait, <)) wait = t;
  }
  const int ready = netsnmp_large_fd_set_select(numfds, fds->get(), nullptr, nullptr, &wait);
  for (size_t a : r->open) {
    void* session = r->table->agents[a].session.get();
    if (ready > 0) snmp_sess_read2(session, fds->get());
    snmp_sess_timeout(session);
  }
}
