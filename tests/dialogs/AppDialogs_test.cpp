// The Qt side of the application's dialogs.
#include "dialogs/QtAppDialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include "dialogs/FileChooser.h"
#include "support/TestSupport.h"

namespace {

TEST(AppDialogs, FileFilterInQtForm) {
    EXPECT_EQ(QtFileFilter({{"QVOX Server List", "*.sl??"}, {"All files", "*.*"}}),
              QStringLiteral("QVOX Server List (*.sl?" "?);;All files (*)"));
}

TEST(AppDialogs, ExecutablesFilterListsOnlyWhatRuns) {
    testsupport::TempDir dir;
    const std::string program = (dir / "game").string();
    testsupport::WriteFile(dir / "game", "#!/bin/sh\n");
    testsupport::WriteFile(dir / "readme.txt", "text");
    // Only the mode bits make "game" a program; its name has no extension to go by.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    IOpenFileChooser::Request request;
    // The true marks a filter that shows executables only.
    request.filters = {{"Programs", "*", true}, {"All files", "*.*"}};
    request.startFolder = dir.path().string();
    std::vector<bool> executableOnly;
    // ChooseOpenFile blocks in its own event loop, so the steps are queued first and run inside
    // that loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        executableOnly.push_back(dialog->filter().testFlag(QDir::Executable));
        // This is the object name inside Qt's own file dialog; a native dialog would have no such
        // child.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Down selects "All files" and Up returns to "Programs", so the flag has to go off and
        // come back on.
        QTest::keyClick(types, Qt::Key_Down);
        executableOnly.push_back(dialog->filter().testFlag(QDir::Executable));
        QTest::keyClick(types, Qt::Key_Up);
        executableOnly.push_back(dialog->filter().testFlag(QDir::Executable));
        dialog->selectFile(QString::fromStdString(program));
        // accept() is protected in QFileDialog but public in QDialog.
        static_cast<QDialog*>(dialog)->accept();
    });
    CQtOpenFileChooser chooser(nullptr);
    EXPECT_EQ(chooser.ChooseOpenFile(request), program);
    EXPECT_EQ(executableOnly, (std::vector<bool>{true, false, true}));
}

}  // namespace
