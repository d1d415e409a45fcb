#pragma once
// Database upkeep actions: the action base, the live structure and the installed
// modules' structures.
#include "dbmaint/DataBaseAction.hpp"
#include "dbmaint/MetaData.hpp"
#include "dbmaint/MetaDataGenerator.hpp"
#include "dbmaint/ModuleStructLoader.hpp"
