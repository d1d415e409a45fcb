#pragma once
// Data objects: the root class, reflection, class metadata and shared records.
#include "dataobjects/BaseDataObject.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "dataobjects/WaitScreen.hpp"
#include "dataobjects/AbstractServerMethods.hpp"
#include "dataobjects/ProgressProc.hpp"
