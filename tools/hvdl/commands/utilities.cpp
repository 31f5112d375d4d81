#include "commands/utilities.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/help.h"
#include "commands/add.h"
#include "commands/command_report.h"
#include "terminal/json.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

#ifndef HVDL_HOST_VERSION
#error "HVDL_HOST_VERSION must give hvdl's version"
#endif

int cmd_info(const cli_options& o, const plugin& p) {
    need_args(o, 0, 0);
    const hvrch_handler& h = p.record();
    char caps[32];
    std::snprintf(caps, sizeof caps, "%u (0x%02x)", static_cast<unsigned>(h.caps),
                  static_cast<unsigned>(h.caps));
    if (o.json) {
        std::cout << json_object()
                         .add("plugin", p.path())
                         .add("plugin_version", std::string(p.version()))
                         .add("runtime_type", std::string(h.runtime_type))
                         .add("caps", static_cast<int64_t>(h.caps))
                         .add("service", std::string(p.base_url()))
                         .text()
                  << '\n';
        return exit_ok;
    }
    print_fields({{"Plug-in", p.path()},
                  {"Version", p.version()},
                  {"Runtime type", h.runtime_type},
                  {"Capabilities", caps},
                  {"Service", p.base_url()}});
    return exit_ok;
}

int cmd_episode(const cli_options& o, const plugin& p) {
    need_args(o, 1, SIZE_MAX);
    struct numbers {
        bool found;
        int season, episode;
    };
    std::vector<numbers> read;
    bool all_found = true;
    for (const std::string& name : o.args) {
        numbers n{false, 0, 0};
        n.found = p.parse_season_episode(name.c_str(), &n.season, &n.episode) == 1;
        all_found = all_found && n.found;
        read.push_back(n);
    }
    if (o.json) {
        auto describe = [&](size_t i, json_object& item) {
            item.add("name", o.args[i]).add("found", read[i].found);
            if (read[i].found)
                item.add("season", static_cast<int64_t>(read[i].season))
                    .add("episode", static_cast<int64_t>(read[i].episode));
        };
        std::cout << json_object().add_objects("names", read.size(), describe).text() << '\n';
        return all_found ? exit_ok : exit_no;
    }
    text_table t;
    t.header = {"SEASON", "EPISODE", "NAME"};
    t.columns = {{}, {}, {false, 8}};
    for (size_t i = 0; i < read.size(); ++i) {
        const numbers& n = read[i];
        t.rows.push_back({n.found ? std::to_string(n.season) : "-",
                          n.found ? std::to_string(n.episode) : "-", o.args[i]});
    }
    t.width = output_columns();
    print_table(std::cout, t);
    return all_found ? exit_ok : exit_no;
}

namespace {

// A yes/no answer: the exit code says it, and so does the output ({"KEY":true} with --json).
int yes_no(const cli_options& o, const char* key, bool yes) {
    if (o.json)
        std::cout << json_object().add(key, yes).text() << '\n';
    else
        std::cout << (yes ? "yes" : "no") << '\n';
    return yes ? exit_ok : exit_no;
}

}  // namespace

int cmd_is_torrent(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    std::string bytes = read_bounded(o, o.args[0]);
    return yes_no(o, "torrent", p.is_torrent_file(bytes.data(), bytes.size()) == 1);
}

int cmd_is_magnet(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    return yes_no(o, "magnet", p.is_magnet_link(o.args[0].c_str()) == 1);
}

int cmd_redact(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    std::string url = p.redact(o.args[0].c_str());
    if (o.json)
        std::cout << json_object().add("url", url).text() << '\n';
    else
        std::cout << terminal_safe(url) << '\n';
    return exit_ok;
}

int cmd_help(const cli_options& o) {
    need_args(o, 0, 1);
    if (o.args.empty())
        print_help(std::cout);
    else
        print_command_help(std::cout, o.args[0]);
    return exit_ok;
}

// The host's version comes first, so that it shows even when the plug-in will not load.
int cmd_version(const cli_options& o) {
    if (!o.json) std::cout << "hvdl " HVDL_HOST_VERSION "\n";
    std::unique_ptr<plugin> p = open_plugin(o.plugin_path);
    if (o.json)
        std::cout << json_object()
                         .add("hvdl", std::string(HVDL_HOST_VERSION))
                         .add("plugin_version", std::string(p->version()))
                         .add("plugin", p->path())
                         .text()
                  << '\n';
    else
        std::cout << "plug-in " << p->version() << " (" << terminal_safe(p->path()) << ")\n";
    return exit_ok;
}
