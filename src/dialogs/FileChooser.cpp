#include "dialogs/FileChooser.h"

#include <QFileDialog>

#include "dialogs/QtAppDialogs.h"

std::optional<std::string> CQtOpenFileChooser::ChooseOpenFile(const Request& request) {
    QFileDialog dialog(parent_, QString(), QString::fromStdString(request.startFolder), QtFileFilter(request.filters));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}
