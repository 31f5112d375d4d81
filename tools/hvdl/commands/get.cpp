#include "commands/get.h"

#include <cstdint>
#include <iostream>
#include <string>

#include "commands/command_report.h"
#include "commands/get_list.h"
#include "commands/selection.h"
#include "terminal/json.h"
#include "terminal/terminal_text.h"
#include "transfer/download.h"

// The file goes through hvdl's own transport to disk; the plug-in only says where it is.
int cmd_get(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache,
            const curl_io_settings& transport) {
    need_args(o, 1, SIZE_MAX);
    if (o.demo)
        throw usage_error("the sample account's files exist nowhere, so --demo cannot get them");
    if (o.output == "-" && o.json)
        throw usage_error("-o - writes the file to standard output, where --json would write too; "
                          "leave one of them out");
    if (o.episode_given && o.args.size() > 1)
        throw usage_error(
            "--episode takes one folder; get the episodes of several folders one "
            "folder at a time");
    if (!o.episode_given && gets_several(o, cache))
        return get_list(o, p, a, cache, transport, [&](const op_result& r) {
            failure_report f = plugin_failure_report(o, r);
            return item_failure{f.message, f.status, f.rc};
        });
    chosen_file file = choose_file(o, o.args[0], p, a, cache);
    std::string url = file_url(a, file);
    download_request d;
    d.url = url;
    d.name = file.name;
    d.id = file.id;
    d.listed_size = file.size;
    d.output = o.output;
    d.force = o.force;
    d.no_restart = o.no_restart;
    download_result got = download_file(transport, d);
    if (got.path.empty()) return exit_ok;  // the file itself went to standard output
    if (o.json)
        std::cout << json_object()
                         .add("file", got.path)
                         .add("size", got.size)
                         .add("resumed_from", got.resumed_from)
                         .text()
                  << '\n';
    else
        std::cout << terminal_safe(got.path) << '\n';
    return exit_ok;
}
