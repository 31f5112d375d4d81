#include "cli/docs.h"

#include <ostream>
#include <string>
#include <vector>

#include "base/failure_reason.h"
#include "cli/command_table.h"
#include "cli/option_table.h"
#include "cli/options.h"

#ifndef HVDL_HOST_VERSION
#error "HVDL_HOST_VERSION must give hvdl's version"
#endif

namespace {

// Text safe inside a roff paragraph: backslashes and minus signs escaped, and no line that
// starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

void man_section(std::ostream& os, const char* title) { os << ".SH " << title << '\n'; }

void man_item(std::ostream& os, const std::string& head, const std::string& body) {
    os << ".TP\n.B " << roff(head) << '\n' << roff(body) << '\n';
}

void man_paragraph(std::ostream& os, const std::string& text) {
    os << ".PP\n" << roff(text) << '\n';
}

// The options shells offer: every one the documents show.
std::vector<const option_def*> shown_options() {
    std::vector<const option_def*> out;
    for (const option_def& d : option_defs())
        if (!d.hidden) out.push_back(&d);
    return out;
}

std::string words_of_options() {
    std::string out;
    for (const option_def* d : shown_options()) {
        if (!out.empty()) out += ' ';
        out += d->name;
        if (d->short_name != 0) out += std::string(" -") + d->short_name;
    }
    return out;
}

// "--key-file|--plugin": the options taking a value, or only those whose value completes as
// `kind`, as a pattern of a shell's case.
std::string options_with_value(bool only_kind, completion kind) {
    std::string out;
    for (const option_def* d : shown_options()) {
        if (d->value == nullptr || (only_kind && d->completes != kind)) continue;
        if (!out.empty()) out += '|';
        out += d->name;
        if (d->short_name != 0) out += std::string("|-") + d->short_name;
    }
    return out;
}

std::string command_names() {
    std::string out;
    for (const command_def& c : command_defs()) out += std::string(out.empty() ? "" : " ") + c.name;
    return out;
}

// `text` inside a shell's single quotes: each quote closed, escaped and opened again.
std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A zsh completion description, inside [...]: brackets and backslashes escaped.
std::string zsh_description(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A zsh completion message (the name of a value): its colons escaped.
std::string zsh_message(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Text inside fish's single quotes, where a backslash escapes a quote or a backslash.
std::string fish_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

void write_man_page(std::ostream& os) {
    os << ".TH HVDL 1 \"\" \"hvdl " HVDL_HOST_VERSION "\" \"User Commands\"\n";
    man_section(os, "NAME");
    os << "hvdl \\- browse, play and add to a Debrid\\-Link account through its player plug\\-in\n";
    man_section(os, "SYNOPSIS");
    os << ".B hvdl\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n";
    man_section(os, "DESCRIPTION");
    man_paragraph(os,
                  "hvdl is the reference host of the Debrid-Link handler plug-in: it loads the "
                  "plug-in the way a media player does and drives it over its own HTTPS transport. "
                  "It validates an account's API key, lists the account's downloader and seedbox "
                  "stores as folders, plays a listed file in the user's media player, prints its "
                  "URL or downloads it to disk, resuming, and adds links and torrent files.");
    man_paragraph(os,
                  "Options may stand anywhere on the line, as --name value or --name=value; -- "
                  "ends them.");
    man_section(os, "COMMANDS");
    for (const command_def& c : command_defs())
        man_item(os, std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis, c.details);
    man_section(os, "OPTIONS");
    for (const option_def& d : option_defs())
        if (!d.hidden) man_item(os, option_heading(d), d.details);
    man_section(os, "PLUG-IN");
    man_paragraph(os,
                  "hvdl loads the plug-in named by --plugin, else the one named by the environment "
                  "variable HVDL_PLUGIN; either way, that one only. Without both it loads the "
                  "plug-in installed beside hvdl (in the library folder of hvdl's own prefix, "
                  "wherever that prefix was moved), and, when hvdl runs from its build folder, "
                  "the one built with it. It uses a plug-in only when its version has hvdl's own "
                  "major version and its runtime type is DEBRIDLINK, so the API key never reaches "
                  "a plug-in of another contract or service. When none loads, the message lists "
                  "each path tried and why it failed, with the version or runtime type found.");
    man_section(os, "TEXT FROM THE NETWORK");
    man_paragraph(os,
                  "Names, links and messages come from the service or from whoever made a "
                  "torrent, so hvdl never shows them raw: controls, bidi controls, the line and "
                  "paragraph separators and the format characters that show nothing (U+200B, "
                  "U+00AD, U+2060 to U+2064, U+180E, U+FEFF) appear as \\x1b or \\u200b style "
                  "escapes, and one character keeps at most 64 bytes of the combining marks and "
                  "other zero-width characters after it. Widths are counted as terminals draw "
                  "them: wide characters, emoji joined by U+200D and flags take two columns. add "
                  "shows the link it was given redacted, and a refused redirect names its target "
                  "redacted, as every message shows a URL. Whatever a server echoes of the API "
                  "key is masked with asterisks in every line on standard error and every --json "
                  "failure: the key raw or in the other letter case, percent-encoded once or "
                  "twice, JSON-escaped, broken by tabs, line feeds or carriage returns, or cut to "
                  "8 bytes or more of its start or its end.");
    man_section(os, "ENVIRONMENT");
    man_item(os, "HVDL_API_KEY",
             "The API key, when --key-file is not given; it comes before the key login stored. "
             "Empty or only blanks, it gives no key, and the stored key is used. When the "
             "service refuses a key (exit 11), the message says where it was read and how a key "
             "is given.");
    man_item(os, "HVDL_PLUGIN", "The plug-in to load, when --plugin is not given.");
    man_item(os, "HVDL_PLAYER",
             "The media player's command line for play, when --player is not given; split into "
             "words at blanks and run with no shell. Without it, the first of mpv and vlc found "
             "in an absolute folder of PATH.");
    man_item(os, "XDG_CACHE_HOME",
             "The folder for the kept listing, when it is an absolute path; else ~/.cache.");
    man_item(os, "XDG_CONFIG_HOME",
             "The folder for the key login stores, when it is an absolute path; else ~/.config.");
    man_item(os, "TERM",
             "When it is dumb or unset, the progress line is drawn and erased with spaces, "
             "without escape sequences.");
    man_item(os, "SSLKEYLOGFILE",
             "Read by libcurl, not by hvdl: when it is set, the TLS secrets of every connection "
             "are appended to that file, created with the usual umask (so readable by other "
             "users under 022). With the file and a capture of the traffic, anyone can read "
             "every request and answer in clear, the API key in each URL and the account's "
             "links included. Leave it unset except while debugging, and delete the file after.");
    man_section(os, "OUTPUT");
    man_paragraph(os,
                  "On a terminal, listings and records are tables that fit the terminal's width "
                  "(its window size, else COLUMNS, else 80) from 20 columns up, and never wrap: "
                  "the name is cut with an ellipsis, then columns are left out (STATUS, KIND, "
                  "EPISODE, then SIZE). A torrent's STATUS is the service's own code for it, "
                  "passed on as it came. When standard output is a pipe or a file, each item or "
                  "field is one line, its fields separated by a tab, with no header, no padding "
                  "and nothing cut, sizes in bytes and validate's time left in seconds, a "
                  "torrent's row of the seedbox ends with its identifier, and notes such as "
                  "\"First 50 links shown (--limit)\" go to standard error. Text from the "
                  "network is shown with controls escaped either way, so a tab or line break in "
                  "a name never splits a line.");
    man_paragraph(os,
                  "When standard error is a terminal, a transfer that takes over a second shows "
                  "a progress line there: the percentage first (when the size is known), the "
                  "time so far, the bytes, the rate and the time left, in shorter forms on a "
                  "narrow terminal (down to \"42% 1:05 left\" at 20 columns). It is erased when "
                  "the transfer ends, and when Ctrl-C, SIGTERM or SIGHUP stops the command, "
                  "which then ends with its message (the JSON error with --json) and the status "
                  "128 + N; a second Ctrl-C ends hvdl at once.");
    man_section(os, "FILES");
    man_item(os, "$XDG_CACHE_HOME/hvdl/",
             "The last listing of each account, kept so that later commands can name its items "
             "by number: one file per account (named after a hash of its key, never the key "
             "itself) and one for --demo. The folder is private (mode 0700), the files too "
             "(0600); each listing replaces the last one whole, and a listing that cannot be "
             "kept leaves the previous one in place, with a warning. A listing of the "
             "downloader store that a failed page cut short is kept with the page that failed, "
             "so that a number beyond it says so. Only a regular file of the "
             "user's own with mode 0600 is read back: anything else in its place (a file "
             "planted while the folder was open to others, another user's file, a FIFO, a "
             "folder) is refused unread, and a FIFO there never holds hvdl up. A temporary "
             "file a killed run left there (.listing-*.tmp) is removed by a later ls once it is "
             "a day old, when it is the user's and no run holds it.");
    man_item(os, "$XDG_CONFIG_HOME/hvdl/api-key",
             "The API key that login stored (~/.config/hvdl/api-key without XDG_CONFIG_HOME), "
             "on its first line, used when neither --key-file nor HVDL_API_KEY gives a key; "
             "logout removes it. login writes it to a fresh file of mode 0600 in a folder of "
             "mode 0700, flushed and renamed over the last one. As ssh does with a private key, "
             "hvdl refuses it unread unless it is a regular file of your own that no other user "
             "may read or write (a mode such as 0600 or 0400): a symbolic link, a folder, a FIFO, another "
             "user's file or a mode like 0644 is refused (exit 3) with what to do about it, "
             "and nothing is sent.");
    man_item(os, "NAME.part, NAME.part.resume",
             "get's work beside the file it fetches: the bytes received so far, and the size, "
             "ETag and Last-Modified the server gave when they began (written under a temporary "
             "name .NAME.part.resume-*.tmp and renamed into place; a later get removes such a "
             "temporary file that a killed run left, once it is a day old, the user's and not "
             "locked). Where the file system cannot tell owners or hold locks (FAT, some network "
             "shares), get checks what it can and says once what it could not.");
    man_item(os,
             "share/bash-completion/completions/hvdl, share/zsh/site-functions/_hvdl, "
             "share/fish/vendor_completions.d/hvdl.fish",
             "The completions for bash, zsh and fish under hvdl's prefix, made from the same "
             "tables as this page.");
    man_section(os, "EXIT STATUS");
    for (const exit_status_doc& e : exit_statuses()) man_item(os, e.status, e.meaning);
    man_section(os, "REASONS");
    man_paragraph(os,
                  "With --json, a refusal a script may want to tell apart carries a \"reason\" "
                  "member beside \"error\" and \"exit\": one of these words, which stay the "
                  "same from version to version while the messages may change.");
    size_t reasons = 0;
    const failure_reason_doc* reason = failure_reason_docs(&reasons);
    for (size_t i = 0; i < reasons; ++i) man_item(os, reason[i].word, reason[i].meaning);
    man_section(os, "EXAMPLES");
    os << ".nf\n";
    for (const command_def& c : command_defs()) os << roff(c.example) << '\n';
    os << ".fi\n";
}

void write_bash_completion(std::ostream& os) {
    const std::string valued = options_with_value(false, completion::nothing);
    os << "# bash completion for hvdl " HVDL_HOST_VERSION " (generated by hvdl)\n"
       << "\n"
       << "# The word as the shell will read it: an opening quote dropped, backslashes removed.\n"
       << "_hvdl_dequote() {\n"
       << "    local in=$1 out= i\n"
       << "    case $in in\n"
       << "        \\'*) REPLY=${in#\\'}; return ;;\n"
       << "        \\\"*) in=${in#\\\"} ;;\n"
       << "    esac\n"
       << "    for ((i = 0; i < ${#in}; i++)); do\n"
       << "        [[ ${in:i:1} == \\\\ ]] && ((i++))\n"
       << "        out+=${in:i:1}\n"
       << "    done\n"
       << "    REPLY=$out\n"
       << "}\n"
       << "\n"
       << "# File names for the word $1, spaces and all, each after the text $2.\n"
       << "_hvdl_files() {\n"
       << "    local IFS=$'\\n' REPLY\n"
       << "    _hvdl_dequote \"$1\"\n"
       << "    compopt -o filenames 2>/dev/null\n"
       << "    COMPREPLY=($(compgen -f -- \"$REPLY\"))\n"
       << "    [[ -n $2 ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$2}\")\n"
       << "}\n"
       << "\n"
       << "_hvdl() {\n"
       << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       << "    local option= value= prefix=\n"
       << "    # An option's value, after a space or an '=': bash splits --name=value at the '='\n"
       << "    # unless COMP_WORDBREAKS was changed.\n"
       << "    if [[ $cur == --*=* ]]; then\n"
       << "        option=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=\n"
       << "    elif [[ $cur == = ]]; then\n"
       << "        option=$prev\n"
       << "    elif [[ $prev == = ]]; then\n"
       << "        option=${COMP_WORDS[COMP_CWORD-2]} value=$cur\n"
       << "    elif [[ $prev == -* ]]; then\n"
       << "        option=$prev value=$cur\n"
       << "    fi\n"
       << "    case $option in\n"
       << "        " << options_with_value(true, completion::files) << ")\n"
       << "            _hvdl_files \"$value\" \"$prefix\"; return ;;\n"
       << "        " << options_with_value(true, completion::nothing) << ")\n"
       << "            COMPREPLY=(); return ;;\n"
       << "    esac\n"
       << "    if [[ $cur == -* ]]; then\n"
       << "        COMPREPLY=($(compgen -W \"" << words_of_options() << "\" -- \"$cur\")); return\n"
       << "    fi\n"
       << "    local i command=\n"
       << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
       << "        case ${COMP_WORDS[i]} in\n"
       << "            " << valued << ")\n"
       << "                [[ ${COMP_WORDS[i+1]} == = ]] && ((i++)); ((i++)) ;;\n"
       << "            -*|=) ;;\n"
       << "            *) command=${COMP_WORDS[i]}; break ;;\n"
       << "        esac\n"
       << "    done\n"
       << "    case $command in\n"
       << "        '') COMPREPLY=($(compgen -W \"" << command_names() << "\" -- \"$cur\")) ;;\n";
    for (const command_def& c : command_defs()) {
        if (c.completes == completion::nothing) continue;
        os << "        " << c.name << ") ";
        if (c.completes == completion::files)
            os << "_hvdl_files \"$cur\" ;;\n";
        else if (c.completes == completion::folders)
            os << "COMPREPLY=($(compgen -W \"downloader seedbox\" -- \"$cur\")) ;;\n";
        else
            os << "COMPREPLY=($(compgen -W \"" << command_names() << "\" -- \"$cur\")) ;;\n";
    }
    os << "    esac\n"
       << "}\n"
       << "complete -F _hvdl hvdl\n";
}

// Installed as _hvdl in a folder of zsh's $fpath, where compinit finds it by its first line.
void write_zsh_completion(std::ostream& os) {
    os << "#compdef hvdl\n"
       << "# zsh completion for hvdl " HVDL_HOST_VERSION " (generated by hvdl)\n"
       << "local curcontext=$curcontext state line\n"
       << "local -a commands\n"
       << "commands=(\n";
    for (const command_def& c : command_defs())
        os << "    " << single_quoted(std::string(c.name) + ":" + c.summary) << '\n';
    os << ")\n"
       << "_arguments -s -S -C \\\n";
    for (const option_def* d : shown_options()) {
        std::string spec = std::string(d->name) + (d->value != nullptr ? "=" : "") + "[" +
                           zsh_description(d->summary) + "]";
        if (d->value != nullptr)
            spec += ":" + zsh_message(d->value) + ":" +
                    (d->completes == completion::files ? "_files" : " ");
        if (d->short_name != 0) {
            std::string shorter = std::string("-") + d->short_name;
            os << "    "
               << single_quoted("(" + shorter + " " + d->name + ")" + shorter +
                                spec.substr(std::string(d->name).size()))
               << " \\\n";
            os << "    " << single_quoted("(" + shorter + " " + d->name + ")" + spec) << " \\\n";
        } else {
            os << "    " << single_quoted(spec) << " \\\n";
        }
    }
    // The arguments are not shifted off (one colon in '*:'), so that options stay offered after
    // the command too, as the parser takes them anywhere; $line[1] is the command.
    os << "    '1: :->command' \\\n"
       << "    '*: :->argument' && return\n"
       << "case $state in\n"
       << "    command) _describe -t commands 'hvdl command' commands ;;\n"
       << "    argument)\n"
       << "        case $line[1] in\n";
    for (const command_def& c : command_defs()) {
        if (c.completes == completion::nothing) continue;
        os << "            " << c.name << ") ";
        if (c.completes == completion::files)
            os << "_files ;;\n";
        else if (c.completes == completion::folders)
            os << "compadd downloader seedbox ;;\n";
        else
            os << "_describe -t commands 'hvdl command' commands ;;\n";
    }
    os << "        esac ;;\n"
       << "esac\n";
}

// Installed as hvdl.fish in fish's vendor_completions.d.
void write_fish_completion(std::ostream& os) {
    os << "# fish completion for hvdl " HVDL_HOST_VERSION " (generated by hvdl)\n"
       << "complete -c hvdl -f\n";
    for (const command_def& c : command_defs())
        os << "complete -c hvdl -n __fish_use_subcommand -a " << c.name << " -d "
           << fish_quoted(c.summary) << '\n';
    for (const option_def* d : shown_options()) {
        os << "complete -c hvdl";
        if (d->short_name != 0) os << " -s " << d->short_name;
        os << " -l " << (d->name + 2);
        if (d->value != nullptr) os << (d->completes == completion::files ? " -r -F" : " -x");
        os << " -d " << fish_quoted(d->summary) << '\n';
    }
    for (const command_def& c : command_defs()) {
        if (c.completes == completion::nothing) continue;
        os << "complete -c hvdl -n "
           << fish_quoted(std::string("__fish_seen_subcommand_from ") + c.name);
        if (c.completes == completion::files)
            os << " -F\n";
        else if (c.completes == completion::folders)
            os << " -a 'downloader seedbox'\n";
        else
            os << " -a " << fish_quoted(command_names()) << '\n';
    }
}
