// service_routes.h: the service's requests that hvdl itself knows of, each named once: the
// ones the sample account of --demo answers, and the size of the downloader store's pages.
// Everything else about a request (its key, its encoding, its envelope) is the plug-in's.
#ifndef HVDL_SERVICE_ROUTES_H
#define HVDL_SERVICE_ROUTES_H

#include <cstddef>
#include <string>

struct service_route {
    const char* method;
    const char* path;  // under the plug-in's base URL, without the query
};

constexpr service_route account_infos_route{"GET", "/account/infos"};
constexpr service_route downloader_list_route{"GET", "/downloader/list"};
constexpr service_route downloader_add_route{"POST", "/downloader/add"};
constexpr service_route seedbox_list_route{"GET", "/seedbox/list"};

// The service hands the downloader store out in pages of this many links.
constexpr std::size_t downloader_page_size = 50;

// `route`'s path with `query` ("page=0&perPage=50"; "" for none) after it.
inline std::string route_target(const service_route& route, const std::string& query = "") {
    return std::string(route.path) + (query.empty() ? "" : "?" + query);
}

#endif  // HVDL_SERVICE_ROUTES_H
