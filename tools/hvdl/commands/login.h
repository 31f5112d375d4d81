// login.h: the commands of the API key: validate, login and logout.
#ifndef HVDL_LOGIN_H
#define HVDL_LOGIN_H

#include <string>

#include "account/account.h"
#include "cli/options.h"

int cmd_validate(const cli_options& o, const account& a);
// `key` is stored only once the service has taken it.
int cmd_login(const cli_options& o, const account& a, const std::string& key);
int cmd_logout(const cli_options& o);

#endif  // HVDL_LOGIN_H
