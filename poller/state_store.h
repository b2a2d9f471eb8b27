// State store: the poller's state file on disk (State_File): taken at the start,
// removed when a round begins, written when it ends, awaited by a shutdown.
//
// Design: the file holds, for each counter target, the last reading whose
// difference is stored (last_value moves on only with a stored row, so a row
// read but not stored leaves its difference in the file). That is true only
// while no row is stored after the file was written, so the file exists only
// between rounds: state_round_begin removes it (and makes the removal durable)
// before a round polls; state_round_end writes it again (temporary file, fsync,
// rename, fsync of the directory) once the round has stored all it read. A
// poller that dies during a round leaves no file, and its next start
// normalises the first polls as without one: a difference is never stored
// twice. A shutdown signal between rounds finds the file of the last round on
// disk; during a round the signal thread waits (state_shutdown_wait) up to
// kStateShutdownSeconds for the round to end and its file to be written, then
// shuts down as before. Targets whose row lost its answer and still waits to be
// confirmed are left out of the file.
//
// Locks: StateSync's mutex (state_store.cpp) guards the round and shutdown
// flags; it is taken alone, never with the WorkQueue or ReloadState mutex held.
// The target table is read under the WorkQueue mutex at the end of a round,
// when no worker or row writer writes to it.
//
// Without State_File every call returns at once and nothing changes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "poller/state_file.h"
#include "poller/target_hash.h"

constexpr int kStateShutdownSeconds = 5;  // longest wait of a shutdown for its round

// Why the readings of a state file are used or not.
enum class StateUse { kUse, kForeign, kTruncated, kCorrupt, kStale, kOtherShare };

// The decision on a file parsed as `parsed` into `state`, at `now` (unix
// seconds), for a poller with `interval` and share `share_index`/`share_count`
// (0/0 without Poller_Share). Pure.
StateUse decide_state_use(StateParse parsed, const SavedState& state, int64_t now,
                          uint32_t interval, uint32_t share_index, uint32_t share_count);

// The words of the message for a file that is not used.
const char* state_use_reason(StateUse use);

// Gives every counter target of `hash` without a reading whose identity
// (state_key) appears exactly once among the entries its saved reading
// (target_take_saved). A key found twice is ambiguous and used for neither.
// Returns the number of targets given one. Pure apart from the targets.
int apply_saved_state(const SavedState& state, TargetHash* hash);

// The entries for the file at the end of a round: every target with bits
// non-zero and a previous reading (one it took, or the saved one it has not
// yet replaced: its difference is not stored yet), but for the ones `waits`
// says hold an unconfirmed row. Call with the WorkQueue mutex held.
SavedState collect_state(const TargetHash& hash, int64_t now, uint32_t share_index,
                         uint32_t share_count, int (*waits)(const Target&));

// At start, after the first load of the target list: reads config.State_File
// and applies what decide_state_use accepts, with one line on `out` when a
// file that is there is not used.
void state_store_load(FILE* out);

// The scheduler, before a round polls: removes the file. Blocks for ever once
// a shutdown has begun, so that no round starts under it.
void state_round_begin();

// The scheduler, once the round has stored what it read: writes the file and
// wakes a shutdown waiting for it.
void state_round_end();

// The signal thread, before a shutdown: no round may begin any more; waits up
// to kStateShutdownSeconds for the round in progress to end and write the
// file (a line says so when it did not).
void state_shutdown_wait();
