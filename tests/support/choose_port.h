// Choosing a COM port on the settings page as a user does: the port row's cell opened for editing
// and the port picked in its list.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"

namespace wine_test {

// On the settings page of `sheet`: `com` in the table's port row. Fails the test where a step
// does not happen (call it under ASSERT_NO_FATAL_FAILURE).
inline void ChoosePort(HWND sheet, const std::string& com) {
    HWND table = zdriver::FindTable(sheet);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(zdriver::DoubleClickCell(table, 1, 1));
    HWND combo = zdriver::WaitCellEditor(table, kWaitMs);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(zdriver::PickComboItem(combo, com, kWaitMs));
    ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
}

} // namespace wine_test
