#include "commands/command_report.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "commands/api_key.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

// The plug-in's message in the user's words where the plug-in speaks of its own interface, and
// for a refused key, where that key came from and how to give another.
std::string user_message(const cli_options& o, const op_result& r) {
    if (r.rc == HVRCH_E_REFUSED_WRITE && !o.allow_writes)
        return "'add' changes the account: pass --allow-writes to let it";
    std::string message = r.error.empty() ? "operation failed" : r.error;
    if (r.rc == HVRCH_E_AUTH)
        message +=
            " (the service refused the API key read from " + key_source(o) + "; " + key_hint + ")";
    // The plug-in names a rate limit and a limit of the account alike; only the former comes
    // with a 429 and passes with time.
    if (r.rc == HVRCH_E_RATE && r.http_status != 0 && r.http_status != 429)
        message += " (a limit of the account, which waiting does not lift)";
    return message;
}

failure_report plugin_failure_report(const cli_options& o, const op_result& r) {
    return {user_message(o, r), exit_for_result(r.rc), r.rc};
}

// Ends a failed operation with its message and exit status.
int report_plugin_failure(const cli_options& o, const op_result& r) {
    failure_report f = plugin_failure_report(o, r);
    return report_failure(o.json, f.message, f.status, f.rc);
}

void need_args(const cli_options& o, size_t min, size_t max) {
    if (o.args.size() >= min && o.args.size() <= max) return;
    const command_def* c = find_command(o.command);
    throw usage_error(std::string("usage: hvdl ") + c->name + (*c->synopsis ? " " : "") +
                      c->synopsis + " (see hvdl help " + c->name + ")");
}

// A record as lines of a label and its value. On a narrow terminal the value gives way first,
// then the label.
void print_fields(const std::vector<std::vector<std::string>>& fields) {
    text_table t;
    t.rows = fields;
    t.columns = {{false, 6}, {false, 8}};
    t.width = output_columns();
    print_table(std::cout, t);
}

// --episode matched no file or several: the message, then the files to choose from, one a line
// (or with --json, one object holding them).
int report_episode_choice(const cli_options& o, const episode_choice_error& e) {
    if (o.json) {
        auto describe = [&](size_t i, json_object& item) {
            item.add("name", e.candidates[i].name)
                .add("season", static_cast<int64_t>(e.candidates[i].numbers.season))
                .add("episode", static_cast<int64_t>(e.candidates[i].numbers.episode));
        };
        json_object report;
        report.add("error", std::string(e.what()))
            .add("exit", static_cast<int64_t>(e.exit_code))
            .add_objects("candidates", e.candidates.size(), describe);
        print_json_failure(report);
        return e.exit_code;
    }
    print_error(e.what());
    for (const episode_candidate& c : e.candidates)
        print_error_detail(episode_label(c.numbers) + "  " + c.name);
    return e.exit_code;
}
