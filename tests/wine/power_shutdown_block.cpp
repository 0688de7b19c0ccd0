// The wizard's shutdown block once more, its calls taken by the recorder of power_model.h; a test
// program that links this object uses it instead of the wizard library's.
#include "tests/wine/power_model.h"

#define ShutdownBlockReasonCreate power_model::ShutdownBlockReasonCreate
#define ShutdownBlockReasonDestroy power_model::ShutdownBlockReasonDestroy
#include "wizard/shutdown_block.cpp"
