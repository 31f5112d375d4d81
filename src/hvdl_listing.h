// hvdl_listing.h: the folder listings. Not installed.
#ifndef HVDL_LIB_LISTING_H
#define HVDL_LIB_LISTING_H

#include "hvdl_text.h"

int hvdl_do_list_root(hvdl_op* op, hvdl_buf* out);
// Page `page` of the downloader store; page 0 is the folder "downloader".
int hvdl_do_list_downloader(hvdl_op* op, long long page, hvdl_buf* out);
// True when `folder` is the folder of a later page of the downloader store, "downloader/page/N"
// with or without a leading slash, and then its page number N (1 to 2147483647) in `*page`.
bool hvdl_downloader_page(const char* folder, long long* page);
int hvdl_do_list_seedbox(hvdl_op* op, hvdl_buf* out);
// The files of the torrent whose identifier is `tid`.
int hvdl_do_list_seedbox_item(hvdl_op* op, const char* tid, hvdl_buf* out);

#endif  // HVDL_LIB_LISTING_H
