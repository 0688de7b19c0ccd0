// Resource ids shared by the .rc files and the code. Each id is defined here once.
#pragma once

// Firmware package, custom resource type "RT_RCDATA_INFO", language 1049.
#define IDR_PACKAGE_RECORDS 130
#define IDR_PACKAGE_HEADER 131
#define IDR_LOADER_QUERY 174

// String table.
#define IDS_READ_RESOURCES_FAILED 148
#define IDS_PACKAGE_NOT_FOUND 149
#define IDS_APP_TITLE 57344
// Start-up's report of an answer time-out that cannot be used (a negative one).
#define IDS_INVALID_ARGUMENT 57360

// Dialogs, controls and strings of the wizard's pages.
#include "ids_wizard.h"
// RT_RTF texts, icon and bitmaps.
#include "ids_texts.h"
