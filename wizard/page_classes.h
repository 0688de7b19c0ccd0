// The classes of the wizard's pages, for the code that expands the page table (loader/page_outcome.h)
// into pages: the sheet (run_wizard.cpp), the outcome jumps (show_outcome.cpp) and the test program.
// A page's header is added here when its row is added to the table.
#pragma once

#include "ids_wizard.h"
#include "loader/page_outcome.h"
#include "wizard/pages/begin_down_page.h"
#include "wizard/pages/info_pages.h"
#include "wizard/pages/loading_page.h"
#include "wizard/pages/outcome_pages.h"
#include "wizard/pages/setup_net_page.h"
