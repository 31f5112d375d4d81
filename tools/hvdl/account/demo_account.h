// demo_account.h: a sample account scripted into the plug-in's own fake transport, so that
// every command of the reference host runs offline.
#ifndef HVDL_DEMO_ACCOUNT_H
#define HVDL_DEMO_ACCOUNT_H

#include <string>

#include "account/plugin.h"

// The API key of the sample account (it opens nothing anywhere else).
extern const char* const demo_api_key;

// Selects the fake for the flat operations and scripts the sample account: its details, three
// hoster links and two torrents with their files.
void script_demo_account(const plugin& p);

// Scripts the service's answer to adding `link`, as a hosted file named after the link.
void script_demo_add(const plugin& p, const std::string& link);

#endif  // HVDL_DEMO_ACCOUNT_H
