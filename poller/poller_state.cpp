// Poller state: storage of the process-wide records of kelppoll.
#include "poller/poller_state.h"

std::string target_file;
std::string pid_file = kDefaultPidFile;
int daemon_mode = 0;
TargetHash& target_hash = *new TargetHash();
UnconfirmedRows& unconfirmed_rows = *new UnconfirmedRows();
WorkQueue work_queue;
ReloadState reload_state;
PollStats poll_stats;
DbSession& db_session = *new DbSession();
