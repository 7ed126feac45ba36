/*
 * Runs the program's open and save panels on Qt's own widget file dialog, PanelDialog.
 * runOpenPanel and runSavePanel each pick the parent, set the dialog's mode, and apply prompt,
 * title, folder and filters through prepare. They then add the optional pop-up through
 * addAccessory and run the dialog. PanelDialog keeps in picked_ any path it accepted itself: a
 * package folder, a confirmed replacement or a chosen folder. The run functions prefer that path
 * over selectedFiles. Saves confirm replacement only through PanelDialog, since Qt's own check is
 * turned off.
 */
#include "platform/ui/QtFilePanels.h"

#include "platform/ui/AccessKeys.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace korimado {

namespace {

// A file dialog that treats package folders as items, can take a folder itself when confirmed,
// and asks in Japanese before a save replaces something.
class PanelDialog : public QFileDialog {
public:
    PanelDialog(QWidget* parent, QStringList packageExtensions)
        : QFileDialog(parent), packageExtensions_(std::move(packageExtensions))
    {
        // The overridden accept(), the directoryEntered handling and the grid layout that
        // addAccessory extends all belong to the widget dialog, not a native one.
        setOption(QFileDialog::DontUseNativeDialog);
        // A double-click enters a folder: a package is picked instead.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
            // Entering a package steps back to its parent folder and picks it. In a save a
            // declined replacement leaves the dialog open in that parent folder.
            if (!isPackage(folder)) return;
            setDirectory(QFileInfo(folder).absolutePath());
            pick(folder);
        });
    }

    // Set by runOpenPanel when folders may be chosen alongside files, so accept() returns a
    // selected folder instead of entering it.
    bool acceptFolders = false;
    // Empty unless one of PanelDialog's own routes accepted; then it is the whole result.
    QString picked() const { return picked_; }

protected:
    void accept() override
    {
        // Only the first selection is checked. With several selected, later packages or folders go
        // through QFileDialog::accept as usual.
        const QString chosen = selectedFiles().value(0);
        if (!chosen.isEmpty() && isPackage(chosen)) {
            pick(chosen);
            return;
        }
        const QFileInfo info(chosen);
        // A save onto an existing file, or a symbolic link even when its target is gone, is
        // confirmed here, because DontConfirmOverwrite turns off Qt's check. An existing folder
        // falls through.
        if (acceptMode() == QFileDialog::AcceptSave && !chosen.isEmpty() && (info.exists() || info.isSymLink())
            && !info.isDir()) {
            pick(chosen);
            return;
        }
        // Comparing with the current folder keeps the folder being browsed from being returned as
        // a choice of its own.
        if (acceptFolders && !chosen.isEmpty() && info.isDir() && chosen != directory().absolutePath()) {
            picked_ = chosen;
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

private:
    bool isPackage(const QString& path) const
    {
        const QFileInfo info(path);
        // suffix() is the text after the last dot and matches without case, so the extensions must
        // be listed without their dot.
        return info.isDir() && packageExtensions_.contains(info.suffix(), Qt::CaseInsensitive);
    }

    void pick(const QString& path)
    {
        // A declined replacement leaves picked_ unchanged and the dialog open.
        if (acceptMode() == QFileDialog::AcceptSave && !confirmReplace(path)) return;
        picked_ = path;
        done(QDialog::Accepted);
    }

    bool confirmReplace(const QString& path)
    {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("「") + QFileInfo(path).fileName() + QStringLiteral("」はすでに存在します。置き換えますか？"),
                        QMessageBox::NoButton, this);
        const QStringList texts = dialogButtonTexts({QStringLiteral("置き換える"), QStringLiteral("キャンセル")});
        QPushButton* replace = box.addButton(texts[0], QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(texts[1], QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so Return alone never replaces a file.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == replace;
    }

    QStringList packageExtensions_;
    QString picked_;
};

// The parent the panel is modal to: the requested window while it is on screen.
QWidget* modalParent(QWidget* requested)
{
    // A hidden window is passed over. The panel then becomes application-modal over the active
    // window.
    return requested && requested->isVisible() ? requested : nullptr;
}

void prepare(PanelDialog& dialog, QWidget* parent, const QString& prompt, const QString& message,
             const QString& directory, const QStringList& nameFilters)
{
    // parent is the visible requested window or nullptr, never the active-window fallback, so only
    // a visible requested window gives window modality.
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, prompt);
    if (!message.isEmpty()) dialog.setWindowTitle(message);
    if (!directory.isEmpty()) dialog.setDirectory(directory);
    if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
}

QComboBox* addAccessory(QFileDialog& dialog, const std::optional<PanelAccessory>& accessory)
{
    if (!accessory) return nullptr;
    auto* popUp = new QComboBox(&dialog);
    popUp->addItems(accessory->items);
    popUp->setCurrentIndex(accessory->selectedIndex);
    popUp->setAccessibleName(accessory->accessibilityLabel);
    popUp->setFixedSize(accessory->size);
    // The pop-up is placed only when the layout is a grid, in a new row below the others with its
    // label first. Otherwise it is created but not shown, and its index is still read back. The
    // label falls back to the accessibility label.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(accessory->label.isEmpty() ? accessory->accessibilityLabel : accessory->label, &dialog);
        label->setBuddy(popUp);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(popUp, row, 1);
    }
    return popUp;
}

}  // namespace

OpenPanelResult QtFilePanels::runOpenPanel(const OpenPanelOptions& options)
{
    QWidget* parent = modalParent(options.parent);
    PanelDialog dialog(parent ? parent : QApplication::activeWindow(), options.packageExtensions);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Folders alone: the dialog lists and returns only directories.
    if (!options.canChooseFiles && options.canChooseDirectories) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        // When files and folders are both allowed, folders come back through acceptFolders.
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.acceptFolders = options.canChooseDirectories;
    }
    prepare(dialog, parent, options.prompt, options.message, options.directory, options.nameFilters);
    QComboBox* popUp = addAccessory(dialog, options.accessory);

    OpenPanelResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    result.confirmed = true;
    // A path PanelDialog picked itself replaces the whole selection.
    result.paths = dialog.picked().isEmpty() ? dialog.selectedFiles() : QStringList{dialog.picked()};
    if (popUp) result.accessorySelection = popUp->currentIndex();
    return result;
}

SavePanelResult QtFilePanels::runSavePanel(const SavePanelOptions& options)
{
    QWidget* parent = modalParent(options.parent);
    PanelDialog dialog(parent ? parent : QApplication::activeWindow(), options.packageExtensions);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Replacing is confirmed by the dialog itself, in Japanese.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    prepare(dialog, parent, options.prompt, options.message, options.directory, options.nameFilters);
    if (!options.nameFieldValue.isEmpty()) dialog.selectFile(options.nameFieldValue);
    QComboBox* popUp = addAccessory(dialog, options.accessory);

    SavePanelResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    const QString path = dialog.picked().isEmpty() ? dialog.selectedFiles().value(0) : dialog.picked();
    // An accepted dialog with no path still counts as unconfirmed.
    if (path.isEmpty()) return result;
    result.confirmed = true;
    result.path = path;
    if (popUp) result.accessorySelection = popUp->currentIndex();
    return result;
}

}  // namespace korimado
