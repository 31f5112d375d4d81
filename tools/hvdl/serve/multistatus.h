// multistatus.h: the XML a PROPFIND answers with, and what its request asks for.
//
// Names come from the service: any byte may be in them, so every text is escaped, and the
// characters an XML 1.0 document cannot hold at all are replaced, so that the answer stays well
// formed for any name.
#ifndef HVDL_SERVE_MULTISTATUS_H
#define HVDL_SERVE_MULTISTATUS_H

#include <ctime>
#include <string>
#include <vector>

#include "serve/share_tree.h"

// `text` as XML character data or attribute value: &, <, >, " and ' as references; C0 controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF and ill-formed UTF-8 as U+FFFD.
std::string xml_escape(const std::string& text);

// The properties a PROPFIND asks for.
struct propfind_request {
    enum kind { all_props, prop_names, named_props } what = all_props;
    // For named_props: each as "NAMESPACE URI" + ' ' + "LOCAL NAME".
    std::vector<std::string> names;
};

// Reads a PROPFIND body; an empty one asks for every property. False when it is not well formed
// XML (ill-formed UTF-8 and a property name that namespaces do not allow included), or not a
// DAV: propfind element holding allprop, propname or prop.
bool read_propfind(const std::string& body, propfind_request* out);

// One resource of the answer: its href (already percent-encoded) and what it is.
struct dav_resource {
    std::string href;
    const share_item* item;
};

// The 207 Multi-Status body for `resources`.
std::string multistatus(const std::vector<dav_resource>& resources, const propfind_request& req);

// `t` as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string http_date(std::time_t t);

#endif  // HVDL_SERVE_MULTISTATUS_H
