#pragma once
// The two files the program keeps in its folder: Config.ini (reader settings) and shoucang.ini
// (favourites).
#include "store_favourites.h"
#include "store_settings.h"
