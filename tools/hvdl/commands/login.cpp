#include "commands/login.h"

#include <iostream>
#include <string>

#include "account/key_store.h"
#include "commands/api_key.h"
#include "commands/command_report.h"
#include "terminal/json.h"
#include "terminal/output.h"
#include "terminal/render.h"

int cmd_validate(const cli_options& o, const account& a) {
    need_args(o, 0, 0);
    return show(o, a.validate(), [&](yyjson_val* v) {
        auto or_dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
        print_fields({{"Runtime type", json_str(v, "RuntimeType")},
                      {"Account e-mail", or_dash(json_str(v, "AccountEmail"))},
                      {"Account name", or_dash(json_str(v, "AccountName"))},
                      {"Premium left",
                       duration_cell(json_int(v, "PremiumLeft", -1), output_columns())},
                      {"Key from", key_source(o)}});
    });
}

// The key is checked with the service before it is kept, so a mistyped key is never stored.
int cmd_login(const cli_options& o, const account& a, const std::string& key) {
    need_args(o, 0, 0);
    op_result r = a.validate();
    if (r.rc != HVRCH_OK)
        return report_failure(o.json, user_message(o, r) + "; no key was stored",
                              exit_for_result(r.rc), r.rc);
    std::string path = store_key(key);
    note_environment_key();
    if (o.json) {
        std::cout << json_terminal_safe("{\"file\":" + json_quote(path) +
                                        ",\"account\":" + r.json + "}")
                  << '\n';
        return exit_ok;
    }
    json_doc doc(r.json);
    std::string email = json_str(doc.root(), "AccountEmail");
    print_fields({{"Logged in", email.empty() ? "-" : email}, {"Key stored in", path}});
    return exit_ok;
}

int cmd_logout(const cli_options& o) {
    need_args(o, 0, 0);
    std::string path = stored_key_path();
    bool removed = forget_stored_key();
    note_environment_key();
    if (o.json)
        std::cout << json_object().add("file", path).add("removed", removed).text() << '\n';
    else
        print_note(removed ? "Removed the stored key " + path + "."
                           : "No key was stored (there is no " + path + "); nothing to remove.");
    return exit_ok;
}
