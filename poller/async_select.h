// Select loop of the asynchronous engine: one wait for the answers and the next
// timeout of the round's open sessions, and the library's reading of them.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// After the library's configuration, which it needs.
#include <net-snmp/library/large_fd_set.h>

#include "poller/async_round.h"

// Owner of a large descriptor set.
class LargeFdSet {
 public:
  LargeFdSet() { netsnmp_large_fd_set_init(&set_, FD_SETSIZE); }
  ~LargeFdSet() { netsnmp_large_fd_set_cleanup(&set_); }
  LargeFdSet(const LargeFdSet&) = delete;
  LargeFdSet& operator=(const LargeFdSet&) = delete;
  netsnmp_large_fd_set* get() { return &set_; }

 private:
  netsnmp_large_fd_set set_;
};

// Waits for answers or the next timeout, and lets the library take them (its
// callback runs from here). Only the agents of this round that have not
// finished are asked.
void async_wait(AsyncRound* r, LargeFdSet* fds);
