// hvdl_listing.h: the folder listings. Not installed.
#ifndef HVDL_LIB_LISTING_H
#define HVDL_LIB_LISTING_H

#include "hvdl_session.h"

int hvdl_do_list_root(hvdl_buf* out, char* msg, size_t mn);
// Page `page` of the downloader store; page 0 is the folder "downloader".
int hvdl_do_list_downloader(hvdl_sess* s, long long page, hvdl_buf* out, char* msg, size_t mn);
// True when `folder` is the folder of a later page of the downloader store, "downloader/page/N"
// with or without a leading slash, and then its page number N (1 to 2147483647) in `*page`.
bool hvdl_downloader_page(const char* folder, long long* page);
int hvdl_do_list_seedbox(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_seedbox_item(hvdl_sess* s, const char* tid, hvdl_buf* out, char* msg, size_t mn);

#endif  // HVDL_LIB_LISTING_H
