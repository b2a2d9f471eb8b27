// Unit reload: after the target list was written, "systemctl reload UNIT" for
// a poller that systemd runs in the foreground (the installed unit's reload
// sends it SIGHUP), run without a shell and bounded in time.
#pragma once

#include <string>
#include <vector>

constexpr const char* kSystemctl = "systemctl";  // looked up in PATH
constexpr int kUnitReloadSeconds = 60;

// The command that reloads `unit`.
std::vector<std::string> unit_reload_command(const std::string& unit);

// Runs unit_reload_command(unit) and waits for it (at most kUnitReloadSeconds,
// then kills it). Returns 0 when it ended with status 0, or -1 with *error
// (not started, its exit status or signal, the time out).
int reload_unit(const std::string& unit, std::string* error);
