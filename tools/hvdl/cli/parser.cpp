#include "cli/parser.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/host.h"
#include "cli/command_table.h"
#include "cli/option_table.h"

namespace {

bool is_option_word(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

// The candidate nearest to `word`, when it is near enough to be a slip of the fingers (one
// edit in a short name, up to three in a long one); "" otherwise. The first of equals wins.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string& c : candidates) {
        size_t allowed = std::max<size_t>(1, std::min<size_t>(3, c.size() / 4));
        size_t d = edit_distance(word, c);
        if (d <= allowed && d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

namespace {

// "unknown option --jsn; did you mean --json?": long names compared without their dashes, so
// that -json finds --json too; a letter in the wrong case finds its short option (-v, -V).
usage_error unknown_option(const std::string& name) {
    std::string guess;
    std::vector<std::string> names;
    for (const option_def& d : option_defs()) {
        if (d.hidden) continue;
        names.push_back(d.name + 2);
        if (name.size() == 2 && d.short_name != 0 && (name[1] ^ 0x20) == d.short_name)
            guess = std::string("-") + d.short_name;
    }
    size_t dashes = name.find_first_not_of('-');
    if (guess.empty() && name.size() > 2) {
        guess = nearest(name.substr(dashes == std::string::npos ? name.size() : dashes), names);
        if (!guess.empty()) guess = "--" + guess;
    }
    return usage_error("unknown option " + name +
                       (guess.empty() ? "" : "; did you mean " + guess + "?") +
                       " (see hvdl --help)");
}

}  // namespace

usage_error unknown_command(const std::string& name) {
    std::vector<std::string> names;
    for (const command_def& c : command_defs()) names.push_back(c.name);
    std::string guess = nearest(name, names);
    return usage_error("unknown command '" + name + "'" +
                       (guess.empty() ? "" : "; did you mean '" + guess + "'?") +
                       " (see hvdl --help)");
}

bool json_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// Options may stand anywhere on the line, as "--name value" or "--name=value"; "--" ends them.
cli_options parse_command_line(int argc, char** argv) {
    cli_options o;
    // Progress is for a person watching: only when standard error is a terminal.
    o.transport.progress = isatty(STDERR_FILENO) == 1;
    std::vector<std::string> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || !is_option_word(arg)) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq);
        const option_def* d = find_option(name);
        if (d == nullptr) throw unknown_option(name);
        std::string value;
        if (d->value == nullptr) {
            if (eq != std::string::npos && d->apply != refuse_key_argument)
                throw usage_error(name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            throw usage_error(name + " needs a value: " + name + " " + d->value);
        }
        d->apply(o, value);
    }
    if (!words.empty()) {
        o.command = words[0];
        o.args.assign(words.begin() + 1, words.end());
    }
    if (o.help || o.version || o.generate != generated_doc::none) return o;
    if (words.empty()) throw usage_error("no command given (see hvdl --help)");
    if (find_command(o.command) == nullptr) throw unknown_command(o.command);
    return o;
}
