// The man page and the bash completion script, written from the option and command tables at
// build time (hvdl --generate-doc man|bash-completion), so they always match the parser.
#include <ostream>
#include <string>

#include "options.h"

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
    // Done after the loop, or the backslash of "\&" would itself become "\e". "\&" prints nothing,
    // but it keeps a leading dot or quote from being read as a request: ".nf" becomes "\&.nf".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// The title goes out unescaped, so it must be plain words, as the fixed titles of write_man_page()
// are.
void man_section(std::ostream& os, const char* title) { os << ".SH " << title << '\n'; }

// .TP takes the next line as the item's tag and what follows as its indented body, so the head
// must stay on one line.
void man_item(std::ostream& os, const std::string& head, const std::string& body) {
    os << ".TP\n.B " << roff(head) << '\n' << roff(body) << '\n';
}

void man_paragraph(std::ostream& os, const std::string& text) {
    os << ".PP\n" << roff(text) << '\n';
}

std::string words_of_options(bool with_value) {
    std::string out;
    for (const option_def& d : option_defs()) {
        if (d.hidden || (d.value != nullptr) != with_value) continue;
        if (!out.empty()) out += ' ';
        out += d.name;
        if (d.short_name != 0) out += std::string(" -") + d.short_name;
    }
    return out;
}

std::string options_completing(completion kind) {
    std::string out;
    for (const option_def& d : option_defs()) {
        if (d.hidden || d.value == nullptr || d.completes != kind) continue;
        if (!out.empty()) out += '|';
        out += d.name;
        if (d.short_name != 0) out += std::string("|-") + d.short_name;
    }
    return out;
}

// The names are joined by single spaces and split again by compgen -W in bash and by -a in fish,
// so a command's name can hold no blank.
std::string command_names() {
    std::string out;
    for (const command_def& c : command_defs()) out += std::string(out.empty() ? "" : " ") + c.name;
    return out;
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
                  "the one built with it. When none loads, the message lists each path tried and "
                  "why it failed.");
    man_section(os, "ENVIRONMENT");
    man_item(os, "HVDL_API_KEY", "The API key, when --key-file is not given.");
    man_item(os, "HVDL_PLUGIN", "The plug-in to load, when --plugin is not given.");
    man_item(os, "HVDL_PLAYER",
             "The media player's command line for play, when --player is not given; split into "
             "words at blanks and run with no shell. Without it, the first of mpv and vlc found "
             "in an absolute folder of PATH.");
    man_item(os, "XDG_CACHE_HOME",
             "The folder for the kept listing, when it is an absolute path; else ~/.cache.");
    man_section(os, "FILES");
    man_item(os, "$XDG_CACHE_HOME/hvdl/",
             "The last listing of each account, kept so that later commands can name its items "
             "by number: one file per account (named after a hash of its key, never the key "
             "itself) and one for --demo. The folder is private (mode 0700), the files too "
             "(0600); each listing replaces the last one whole, and a listing that cannot be "
             "kept leaves the previous one in place, with a warning.");
    man_section(os, "EXIT STATUS");
    for (const exit_status_doc& e : exit_statuses()) man_item(os, e.status, e.meaning);
    man_section(os, "EXAMPLES");
    os << ".nf\n"
       << roff("hvdl --demo ls downloader") << '\n'
       << roff("hvdl --demo url 1") << '\n'
       << roff("hvdl --demo play 1 --player 'mpv --fs'") << '\n'
       << roff("hvdl --demo ls seedbox") << '\n'
       << roff("hvdl --demo play 2 --episode S01E02") << '\n'
       << roff("hvdl --key-file ~/.debrid-link-key ls seedbox") << '\n'
       << roff("hvdl --key-file ~/.debrid-link-key get 1 -o ~/Videos") << '\n'
       << roff("pass show debrid-link | hvdl --key-file - validate") << '\n'
       << roff("hvdl --key-file ~/.debrid-link-key --allow-writes add 'magnet:?xt=urn:btih:...'")
       << '\n'
       << roff("hvdl --key-file ~/.debrid-link-key --allow-writes add ~/Downloads/Show.S01.torrent")
       << "\n.fi\n";
}

void write_bash_completion(std::ostream& os) {
    os << "# bash completion for hvdl " HVDL_HOST_VERSION " (generated by hvdl)\n"
       << "_hvdl() {\n"
       << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       << "    case $prev in\n"
       << "        " << options_completing(completion::files) << ")\n"
       << "            compopt -o filenames 2>/dev/null\n"
       << "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
       << "        " << options_completing(completion::nothing) << ")\n"
       << "            COMPREPLY=(); return ;;\n"
       << "    esac\n"
       << "    if [[ $cur == -* ]]; then\n"
       << "        COMPREPLY=($(compgen -W \"" << words_of_options(false) << ' '
       << words_of_options(true) << "\" -- \"$cur\")); return\n"
       << "    fi\n"
       << "    local i command=\n"
       << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
       << "        case ${COMP_WORDS[i]} in\n"
       << "            " << options_completing(completion::files) << '|'
       << options_completing(completion::nothing) << ") ((i++)) ;;\n"
       << "            -*) ;;\n"
       << "            *) command=${COMP_WORDS[i]}; break ;;\n"
       << "        esac\n"
       << "    done\n"
       << "    case $command in\n"
       << "        '') COMPREPLY=($(compgen -W \"" << command_names() << "\" -- \"$cur\")) ;;\n";
    for (const command_def& c : command_defs()) {
        if (c.completes == completion::nothing) continue;
        os << "        " << c.name << ") ";
        if (c.completes == completion::files)
            os << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n";
        else if (c.completes == completion::folders)
            os << "COMPREPLY=($(compgen -W \"downloader seedbox\" -- \"$cur\")) ;;\n";
        else
            os << "COMPREPLY=($(compgen -W \"" << command_names() << "\" -- \"$cur\")) ;;\n";
    }
    os << "    esac\n"
       << "}\n"
       << "complete -F _hvdl hvdl\n";
}
