// The Qt side of the application's dialogs.
#include "dialogs/QtAppDialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(AppDialogs, FileFilterInQtForm) {
    EXPECT_EQ(QtFileFilter({{"QVOX Server List", "*.sl??"}, {"All files", "*.*"}}),
              QStringLiteral("QVOX Server List (*.sl?" "?);;All files (*)"));
}

}  // namespace
