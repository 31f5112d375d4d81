#include "commands/commands.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "account/account.h"
#include "account/demo_account.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "base/interrupt.h"
#include "cli/command_table.h"
#include "cli/docs.h"
#include "cli/help.h"
#include "commands/add.h"
#include "commands/api_key.h"
#include "commands/command_report.h"
#include "commands/get.h"
#include "commands/login.h"
#include "commands/ls.h"
#include "commands/resolve.h"
#include "commands/selection.h"
#include "commands/serve.h"
#include "commands/utilities.h"
#include "terminal/key_scrub.h"
#include "terminal/render.h"
#include "transfer/curl_io.h"

namespace {

// hvdl always asks for the downloader store page by page; a plug-in too old to page ignores it.
std::string settings_json(const std::string& key) {
    return R"({"RuntimeType":"DEBRIDLINK","ID":"hvdl","Paging":true,"APIKey":)" + json_quote(key) +
           "}";
}

// What an account command works with, made ready by on_account().
struct account_run {
    const std::string& key;
    const plugin& p;
    const account& a;
    const listing_cache& cache;
    const binary_body& kept;  // the last body the transport could not hand the plug-in whole
    const curl_io_settings& transport;  // hvdl's transport settings, the plug-in's redaction set
};

// Runs `command` (called with an account_run) on the account, on the sample one with --demo.
template <class Command>
int on_account(const cli_options& o, Command command) {
    // The key is read first: a missing one is the user's to fix, whatever the plug-in. From
    // then on Ctrl-C ends the command with its own report (a prompt for the key puts the
    // terminal back and lets it end hvdl at once).
    std::string key = api_key(o);
    interrupt_catcher interrupts;
    remember_key(key);
    std::unique_ptr<plugin> p = open_plugin(o.plugin_path);
    halvex_io io{};
    binary_body kept;
    curl_io_settings transport = o.transport;
    transport.keep_binary = &kept;
    transport.redact = p->redact;
    if (o.demo) {
        script_demo_account(*p);
    } else {
        curl_io_startup();
        io = curl_io(&transport);
    }
    // Demo mode runs the flat operations on the fake; otherwise the record gets our transport.
    account a(*p, o.demo ? nullptr : &io, settings_json(key));
    listing_cache cache(o.demo, key);
    try {
        int status = command(account_run{key, *p, a, cache, kept, transport});
        stop_if_interrupted();
        return status;
    } catch (const plugin_failure& e) {
        return report_plugin_failure(o, e.result);
    } catch (const episode_choice_error& e) {
        return report_episode_choice(o, e);
    }
}

// The options account command `c` runs with, checked before the key is read: standard input
// cannot give both the key and add's links, and login reads the key from standard input unless
// --key-file says where it is.
cli_options account_command_line(const cli_options& o, const command_def& c) {
    cli_options run = o;
    if (c.id == command_id::add && o.key_file == "-" &&
        std::find(o.args.begin(), o.args.end(), "-") != o.args.end())
        throw usage_error(
            "standard input cannot give both the API key (--key-file -) and the links "
            "to add (add -); give the key another way: " +
            std::string(key_hint));
    if (c.id == command_id::serve) check_serve_command_line(o);
    if (c.id == command_id::login) {
        if (o.demo) throw usage_error("the sample account of --demo needs no login");
        if (run.key_file.empty()) run.key_file = "-";
    }
    return run;
}

// A command run as an account command while the table calls it a utility, or the other way
// round: a fault of hvdl's own, never of the command line.
host_error not_of_this_kind(const command_def& c) {
    return host_error(exit_host, std::string("hvdl cannot run '") + c.name + "' this way");
}

// Runs account command `c` on the account made ready in `r`. Every command has a case and there
// is no default, so that a command added without one fails the build (-Werror=switch).
int run_on_account(const cli_options& o, const command_def& c, const account_run& r) {
    switch (c.id) {
        case command_id::validate: return cmd_validate(o, r.a);
        case command_id::ls: return cmd_ls(o, r.p, r.a, r.cache);
        case command_id::play: return cmd_play(o, r.p, r.a, r.cache);
        case command_id::url: return cmd_url(o, r.p, r.a, r.cache);
        case command_id::get: return cmd_get(o, r.p, r.a, r.cache, r.transport);
        case command_id::add: return cmd_add(o, r.p, r.a, r.kept);
        case command_id::serve: return cmd_serve(o, r.p, r.a, r.transport);
        case command_id::login: return cmd_login(o, r.a, r.key);
        case command_id::logout:
        case command_id::info:
        case command_id::episode:
        case command_id::is_torrent:
        case command_id::is_magnet:
        case command_id::redact:
        case command_id::help: break;
    }
    throw not_of_this_kind(c);
}

// Runs utility `c`, which reaches neither the account nor the network.
int run_utility(const cli_options& o, const command_def& c) {
    switch (c.id) {
        case command_id::logout: return cmd_logout(o);
        case command_id::info: return cmd_info(o, *open_plugin(o.plugin_path));
        case command_id::episode: return cmd_episode(o, *open_plugin(o.plugin_path));
        case command_id::is_torrent: return cmd_is_torrent(o, *open_plugin(o.plugin_path));
        case command_id::is_magnet: return cmd_is_magnet(o, *open_plugin(o.plugin_path));
        case command_id::redact: return cmd_redact(o, *open_plugin(o.plugin_path));
        case command_id::help: return cmd_help(o);
        case command_id::validate:
        case command_id::ls:
        case command_id::play:
        case command_id::url:
        case command_id::get:
        case command_id::add:
        case command_id::serve:
        case command_id::login: break;
    }
    throw not_of_this_kind(c);
}

}  // namespace

int run_command(const cli_options& o) {
    switch (o.generate) {
        case generated_doc::none: break;
        case generated_doc::man_page: write_man_page(std::cout); return exit_ok;
        case generated_doc::bash_completion: write_bash_completion(std::cout); return exit_ok;
        case generated_doc::zsh_completion: write_zsh_completion(std::cout); return exit_ok;
        case generated_doc::fish_completion: write_fish_completion(std::cout); return exit_ok;
    }
    const command_def* c = o.command.empty() ? nullptr : find_command(o.command);
    if (o.help) {
        if (c != nullptr && c->id != command_id::help)
            print_command_help(std::cout, c->name);
        else
            print_help(std::cout);
        return exit_ok;
    }
    if (o.version) return cmd_version(o);
    // The command table alone says which commands reach the account.
    if (!c->account) return run_utility(o, *c);
    cli_options run = account_command_line(o, *c);
    return on_account(run, [&](const account_run& r) { return run_on_account(run, *c, r); });
}
