#include "commands/player.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "terminal/key_scrub.h"

extern char** environ;

namespace {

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
    while (i <= dirs.size()) {
        size_t end = dirs.find(':', i);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(i, end - i);
        if (!dir.empty() && dir[0] == '/' && is_program(dir + "/" + name)) return dir + "/" + name;
        i = end + 1;
    }
    return "";
}

// The player's process while it runs (0 otherwise), for the signal handler.
volatile sig_atomic_t s_player = 0;
// The first signal that asked hvdl to end while the player ran, or 0.
volatile sig_atomic_t s_ending_signal = 0;

// A signal the terminal sends (Ctrl-C, a hang-up) goes to its whole foreground group, where the
// player, in hvdl's group, already has it: passed on as well, it would reach the player twice,
// and a second Ctrl-C means "quit at once" to many players.
bool sent_by_terminal(const siginfo_t* info) {
    return info != nullptr && info->si_code == SI_KERNEL;
}

void note_and_pass_on(int sig, siginfo_t* info, void*) {
    if (s_ending_signal == 0) s_ending_signal = sig;
    if (s_player > 0 && !sent_by_terminal(info)) kill(s_player, sig);
}

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t ending_count = sizeof ending_signals / sizeof ending_signals[0];

// While the player runs, the signals that would end hvdl are passed on to it instead, and hvdl
// waits for it; a terminal's SIGQUIT is the player's alone. A signal hvdl was started with
// ignored (nohup's SIGHUP) stays ignored. They are held back until the player is there to get
// them, and everything is put back afterwards.
class player_signals {
public:
    player_signals() {
        sigemptyset(&ending_);
        for (int sig : ending_signals) sigaddset(&ending_, sig);
        sigprocmask(SIG_BLOCK, &ending_, &mask_);
        s_ending_signal = 0;
        struct sigaction pass {};
        pass.sa_sigaction = note_and_pass_on;
        pass.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&pass.sa_mask);
        for (size_t i = 0; i < ending_count; ++i) {
            sigaction(ending_signals[i], nullptr, &saved_[i]);
            if (saved_[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &pass, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGQUIT, &ignore, &saved_quit_);
    }
    ~player_signals() {
        sigprocmask(SIG_BLOCK, &ending_, nullptr);
        s_player = 0;
        for (size_t i = 0; i < ending_count; ++i) sigaction(ending_signals[i], &saved_[i], nullptr);
        sigaction(SIGQUIT, &saved_quit_, nullptr);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    player_signals(const player_signals&) = delete;
    player_signals& operator=(const player_signals&) = delete;

    // From now on signals reach `player`. One that came while it was being started could have
    // come before it was there, so it is passed on whoever sent it.
    void started(pid_t player) {
        s_player = player;
        siginfo_t info;
        timespec now{};
        int sig;
        while ((sig = sigtimedwait(&ending_, &info, &now)) > 0) {
            if (s_ending_signal == 0) s_ending_signal = sig;
            kill(player, sig);
        }
        sigprocmask(SIG_UNBLOCK, &ending_, nullptr);
    }

private:
    sigset_t ending_, mask_;
    struct sigaction saved_[ending_count];
    struct sigaction saved_quit_;
};

// hvdl's environment less the API key: the player, and whatever it runs or loads, has no use
// for it, and may show or log its environment. HVDL_API_KEY goes whatever it holds, and so does
// every variable that holds the key in any form.
std::vector<std::string> player_environment() {
    const std::string name = "HVDL_API_KEY=";
    const std::string& key = remembered_key();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.compare(0, name.size(), name) == 0 || holds_key(entry, key)) continue;
        env.push_back(entry);
    }
    return env;
}

}  // namespace

std::vector<std::string> player_command(const std::string& option) {
    std::vector<std::string> words = words_of(option);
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
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env = player_environment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (output_to_stderr) posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
    // The player starts with these signals at their default and none blocked, whatever hvdl (or
    // libcurl) changed, so that Ctrl-C and a closed pipe end it as usual.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    player_signals signals;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw host_error(exit_host,
                         "cannot start the player " + command[0] + ": " + std::strerror(rc));
    signals.started(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw host_error(exit_host, std::string("lost the player: ") + std::strerror(errno));
    }
    if (s_ending_signal != 0) {
        int sig = s_ending_signal;
        throw host_error(128 + sig, std::string("interrupted by SIG") + sigabbrev_np(sig) +
                                        ", which the player got too; it has ended");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
