/*
 * Turns the user's choice of player into an argument list and runs it as a child process.
 * player_command settles the program's path first, because run_player passes it to posix_spawn,
 * which does no PATH search. run_player then appends the URL, starts the child with clean signal
 * settings and blocks until it ends, ignoring the terminal's interrupt signals meanwhile.
 */
#include "player.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host.h"

// POSIX leaves this declaration to the program; through it the player inherits hvdl's environment.
extern char** environ;

namespace {

// Quotes and backslashes have no special meaning, so a path with a blank in it becomes two words.
// For the last word end is npos: substr stops at the string's end, and the next search from npos
// finds nothing, which ends the loop.
std::vector<std::string> words_of(const std::string& command) {
    std::vector<std::string> words;
    size_t i = 0;
    while ((i = command.find_first_not_of(" \t", i)) != std::string::npos) {
        size_t end = command.find_first_of(" \t", i);
        words.push_back(command.substr(i, end - i));
        i = end;
    }
    return words;
}

// The file type is tested as well because access also grants X_OK on a folder that may be
// searched.
bool is_program(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// `name` found in a folder of PATH, or "". Only absolute folders count: an empty or relative
// entry would run whatever program of that name the current folder holds.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t i = 0;
    // For "/a:/b" i goes 0, 3, 6 and the loop ends, as 6 is past the size of 5.
    while (i <= dirs.size()) {
        size_t end = dirs.find(':', i);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(i, end - i);
        if (!dir.empty() && dir[0] == '/' && is_program(dir + "/" + name)) return dir + "/" + name;
        i = end + 1;
    }
    return "";
}

// Signals hvdl ignores while the player runs, and that the player gets back at their default.
const int player_signals[] = {SIGINT, SIGQUIT};

// Holds the previous signal actions and puts them back on destruction, so they return on a normal
// exit and on a throw alike.
struct ignored_signals {
    struct sigaction saved[sizeof player_signals / sizeof player_signals[0]];
    ignored_signals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (size_t i = 0; i < sizeof saved / sizeof saved[0]; ++i)
            sigaction(player_signals[i], &ignore, &saved[i]);
    }
    ~ignored_signals() {
        for (size_t i = 0; i < sizeof saved / sizeof saved[0]; ++i)
            sigaction(player_signals[i], &saved[i], nullptr);
    }
    ignored_signals(const ignored_signals&) = delete;
    ignored_signals& operator=(const ignored_signals&) = delete;
};

}  // namespace

std::vector<std::string> player_command(const std::string& option) {
    std::vector<std::string> words = words_of(option);
    // An option of nothing but blanks yields no words and falls through to the environment
    // variable, and that in turn to the known players.
    if (words.empty()) {
        const char* env = std::getenv("HVDL_PLAYER");
        words = words_of(env != nullptr ? env : "");
    }
    if (words.empty()) {
        for (const char* known : {"mpv", "vlc"}) {
            std::string found = on_path(known);
            if (!found.empty()) return {found};
        }
        throw usage_error(
            "no media player found (neither mpv nor vlc is on PATH); name one with --player CMD "
            "or the environment variable HVDL_PLAYER, or print the URL with hvdl url");
    }
    // A word with a slash is already a path and is left unchecked here; if it cannot be run,
    // run_player reports that.
    if (words[0].find('/') == std::string::npos) {
        std::string found = on_path(words[0]);
        if (found.empty())
            throw host_error(exit_host,
                             "cannot start the player: " + words[0] + " is not a program on PATH");
        words[0] = found;
    }
    return words;
}

int run_player(const std::vector<std::string>& command, const std::string& url,
               bool output_to_stderr) {
    std::vector<std::string> args = command;
    args.push_back(url);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (output_to_stderr) posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
    // The player starts with every signal at its default and none blocked, whatever hvdl (or
    // libcurl) changed, so that Ctrl-C and a closed pipe end it as usual.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    // An ignored signal stays ignored across exec, so without this set the player would inherit
    // the SIG_IGN installed below.
    for (int s : player_signals) sigaddset(&defaults, s);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Set before the spawn, so that an interrupt arriving just after the player starts cannot end
    // hvdl first.
    ignored_signals quiet;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0)
        throw host_error(exit_host,
                         "cannot start the player " + command[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw host_error(exit_host, std::string("lost the player: ") + std::strerror(errno));
    }
    // A player that exits with 3 gives 3; one killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
