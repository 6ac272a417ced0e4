/*
 * Asks the user for one file, through the chooser handed in or through a Qt dialog that lives only
 * for the call. The request is turned into dialog settings first; a handler then keeps the file
 * flags in step with the selected name filter, and the first selected path comes back, or none.
 */
#include "dialogs/FileChooser.h"

#include <QFileDialog>

#include "dialogs/QtAppDialogs.h"

std::optional<std::string> CQtOpenFileChooser::ChooseOpenFile(const Request& request) {
    const QString filter = QtFileFilter(request.filters);
    QFileDialog dialog(parent_, QString(), QString::fromStdString(request.startFolder), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist && !request.save ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    // A filter of executables has no pattern on Linux: it lists the files
    // the user may run.
    const QStringList names = filter.split(QStringLiteral(";;"));
    // Taken before select first runs, so that the executable flag goes away again when another
    // filter is picked.
    const QDir::Filters listed = dialog.filter();
    const auto select = [&](const QString& name) {
        // The position among the split names is the index into request.filters.
        const qsizetype i = names.indexOf(name);
        const bool executables = i >= 0 && request.filters[size_t(i)].executables;
        dialog.setFilter(executables ? listed | QDir::Executable : listed);
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, select);
    // The signal reports later changes only, so the initial filter is applied by hand.
    select(dialog.selectedNameFilter());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> ChooseOpenFile(IOpenFileChooser* chooser, QWidget* parent,
                                          const IOpenFileChooser::Request& request) {
    if (chooser) return chooser->ChooseOpenFile(request);
    return CQtOpenFileChooser(parent).ChooseOpenFile(request);
}
