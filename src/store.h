#pragma once
// The files the program keeps in its folder: Config.ini (reader settings), shoucang.ini
// (favourites) and yuedu.ini (where the user stopped in each book).
#include "store_favourites.h"
#include "store_readingpositions.h"
#include "store_settings.h"
