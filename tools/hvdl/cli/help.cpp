#include "cli/help.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "cli/command_table.h"
#include "cli/option_table.h"
#include "cli/parser.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

namespace {

// The longest line of help: the terminal's width less one, at most 79; 79 in a pipe or a file.
size_t help_line() {
    size_t columns = output_columns();
    return columns == 0 ? 79 : std::clamp<size_t>(columns, 20, 80) - 1;
}

// One row of --help: the heading in a column of its own, the text wrapped beside it; a heading
// too wide for the column is followed by the text on its line when both fit, else under it. On
// a terminal too narrow for the column, the text goes under the heading, a little indented.
void help_row(std::ostream& os, const std::string& heading, const std::string& text,
              size_t column) {
    const size_t line = help_line();
    if (column + 16 > line) column = 6;
    const std::string indent(column, ' ');
    std::string lead = "  " + heading;
    if (lead.size() + 2 + text.size() <= line && lead.size() + 1 > column) {
        os << lead << "  " << text << '\n';
        return;
    }
    if (lead.size() + 1 > column) {
        os << lead << '\n';
        lead.clear();
    }
    lead.resize(column, ' ');
    os << lead << wrap_text(text, line, indent).substr(column) << '\n';
}

}  // namespace

void print_help(std::ostream& os) {
    os << "usage: hvdl [OPTIONS] COMMAND [ARGS]\n";
    for (bool account : {true, false}) {
        os << '\n'
           << wrap_text(account
                            ? "Account commands (the service, or the sample account with --demo):"
                            : "Utilities (no account, no network):",
                        help_line())
           << '\n';
        for (const command_def& c : command_defs()) {
            if (c.account != account) continue;
            help_row(os, std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis, c.summary,
                     25);
        }
    }
    os << "\nOptions:\n";
    for (const option_def& d : option_defs()) {
        if (d.hidden) continue;
        help_row(os, option_heading(d), d.summary, 25);
    }
    os << '\n'
       << wrap_text(std::string("The API key: ") + key_hint + ".", help_line())
       << "\n\nExit status:\n";
    for (const exit_status_doc& e : exit_statuses()) help_row(os, e.status, e.meaning, 7);
    os << '\n'
       << wrap_text("Run 'hvdl help COMMAND' for one command; 'man hvdl' for the whole story.",
                    help_line())
       << '\n';
}

void print_command_help(std::ostream& os, const std::string& name) {
    const command_def* c = find_command(name);
    if (c == nullptr) throw unknown_command(name);
    // The synopsis's continuation lines are indented under it.
    os << wrap_text(std::string("usage: hvdl [OPTIONS] ") + c->name + (*c->synopsis ? " " : "") +
                        c->synopsis,
                    help_line(), "    ")
              .substr(4)
       << "\n\n"
       << wrap_text(c->details, help_line()) << "\n";
    bool any = false;
    for (const option_def& d : option_defs()) {
        if (d.hidden || !option_applies(d, *c)) continue;
        if (!any) os << "\nOptions:\n";
        any = true;
        help_row(os, option_heading(d), d.summary, 25);
    }
    os << "\nExample:\n  " << c->example << "\n";
}
