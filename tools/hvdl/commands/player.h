// player.h: the user's media player, found and started on a URL.
//
// The player is a command line of the user's (--player, else HVDL_PLAYER), split into words at
// blanks and run directly, never through a shell; else the first of mpv and vlc on PATH. The
// URL is always its last argument, so a link can never reach it as anything but a URL.
#ifndef HVDL_PLAYER_H
#define HVDL_PLAYER_H

#include <string>
#include <vector>

// The player's words, the program first as a path to run. `option` is --player's value ("" when
// not given). Throws usage_error when no player is named or found, and host_error (exit_host)
// when the named program is not on PATH.
std::vector<std::string> player_command(const std::string& option);

// Runs `command` with `url` as its last argument and waits for it. Standard input and error
// are hvdl's own; so is standard output, unless `output_to_stderr` (with --json, so that
// standard output holds only hvdl's JSON). Its environment is hvdl's without the API key. While
// it runs, SIGINT, SIGTERM and SIGHUP to hvdl reach the player (once: what the terminal sends
// it has already), and once it has ended hvdl ends with 128 + the signal's number (host_error).
// Returns its exit status (128 + N when signal N ended it); throws host_error (exit_host) when
// it cannot be started.
int run_player(const std::vector<std::string>& command, const std::string& url,
               bool output_to_stderr);

#endif  // HVDL_PLAYER_H
