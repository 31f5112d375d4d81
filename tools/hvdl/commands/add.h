// add.h: links and torrent files added to the account, one or a list of them.
#ifndef HVDL_ADD_H
#define HVDL_ADD_H

#include <string>

#include "account/account.h"
#include "account/plugin.h"
#include "cli/options.h"
#include "transfer/curl_io.h"

// A whole file of at most --max-body bytes: a torrent larger than that could never be fetched
// for an add either.
std::string read_bounded(const cli_options& o, const std::string& path);

// A torrent, whether a file here or behind a link, goes to the plug-in as its magnet link.
// `kept` holds the last body the transport could not hand the plug-in whole.
int cmd_add(const cli_options& o, const plugin& p, const account& a, const binary_body& kept);

#endif  // HVDL_ADD_H
