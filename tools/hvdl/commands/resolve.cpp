#include "commands/resolve.h"

#include <iostream>
#include <string>
#include <vector>

#include "commands/command_report.h"
#include "commands/player.h"
#include "commands/selection.h"
#include "terminal/json.h"
#include "terminal/terminal_text.h"

int cmd_url(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache) {
    need_args(o, 1, 1);
    std::string url = file_url(a, choose_file(o, o.args[0], p, a, cache));
    if (o.json)
        std::cout << json_object().add("url", url).text() << '\n';
    else
        std::cout << terminal_safe(url) << '\n';
    return exit_ok;
}

int cmd_play(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache) {
    need_args(o, 1, 1);
    // The player first: without one, nothing is worth a request.
    std::vector<std::string> player = player_command(o.player);
    std::string url = file_url(a, choose_file(o, o.args[0], p, a, cache));
    int status = run_player(player, url, o.json);
    if (o.json)
        std::cout << json_object()
                         .add("url", url)
                         .add("player", player[0])
                         .add("exit", static_cast<int64_t>(status))
                         .text()
                  << '\n';
    return status;
}
