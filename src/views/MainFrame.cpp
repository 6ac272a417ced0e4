#include "views/MainFrame.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("QVOX"));
    resize(1000, 700);
}
