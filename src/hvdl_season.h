// hvdl_season.h: season and episode numbers read out of a media file name. Not installed.
#ifndef HVDL_LIB_SEASON_H
#define HVDL_LIB_SEASON_H

#include "hvdl_internal.h"

int hvdl_season_episode(const char* filename, int* season, int* episode);

#endif  // HVDL_LIB_SEASON_H
