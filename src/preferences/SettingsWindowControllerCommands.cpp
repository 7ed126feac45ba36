// The settings window's import and export commands: themes, and settings as the program's own
// JSON file or as an outside-editor settings archive.
#include "preferences/SettingsWindowController.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/FilePanels.h"
#include "platform/ui/ProgressSheet.h"
#include "preferences/archive/SettingsArchive.h"
#include "preferences/archive/SettingsArchiveError.h"
#include "preferences/archive/SettingsArchiveTransfer.h"
#include "preferences/archive/SettingsResourceStore.h"
#include "settings/EditorPreferences.h"
#include "settings/EditorSettingsError.h"
#include "settings/EditorSettingsKeys.h"
#include "settings/EditorSettingsSnapshot.h"
#include "settings/EditorSettingsStore.h"
#include "theme/EditorTheme.h"
#include "theme/EditorThemeError.h"
#include "theme/EditorThemeStore.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cerrno>

namespace korimado {

namespace {

const QString kArchiveFilter = QStringLiteral("設定アーカイブ (*.cotsettings)");
const QString kJSONFilter = QStringLiteral("JSON (*.json)");
// Compared against a lowercased suffix in importSettings, so it must stay lowercase; both panels
// also list it as a package extension.
const QString kArchiveExtension = QStringLiteral("cotsettings");
// Theme and JSON settings files are read whole; nothing that size is either.
constexpr qint64 kMaximumReadSize = 32 * 1024 * 1024;

// The chosen path without its last extension, as a base for the format's own.
QString withoutExtension(const QString& path)
{
    const QFileInfo info(path);
    // Only the last extension goes: "/a/b.tar.gz" becomes "/a/b.tar". A path with no suffix, or a
    // dot file such as "/a/.json" whose base name is empty, is returned unchanged.
    if (info.suffix().isEmpty() || info.completeBaseName().isEmpty()) return path;
    return QDir(info.path()).filePath(info.completeBaseName());
}

// Reads the whole file under kMaximumReadSize, and a result that still comes back larger is
// refused with EFBIG, so callers never hold more than the limit. On failure error carries the
// reason and nullopt is returned.
std::optional<QByteArray> readChosenFile(const QString& path, ErrorInfo& error)
{
    std::optional<QByteArray> data = readWholeFile(path, &error, kMaximumReadSize);
    if (data && data->size() > kMaximumReadSize) {
        error = posixError(EFBIG, path);
        return std::nullopt;
    }
    return data;
}

}  // namespace

// Wraps a plain message as an ErrorInfo with code 0 in the program's error domain; with no shared
// presenter the message is dropped.
void SettingsWindowController::presentError(const QString& description)
{
    if (AlertPresenter* presenter = AlertPresenter::shared()) {
        presenter->presentError(ErrorInfo{Bundle::configuration().errorDomain, 0, description, QString()}, modalParent());
    }
}

// Refused while an archive job runs. On success the theme is installed, made current and shown in
// the picker before settingsDidChange; an EditorThemeError returns after its alert, so
// settingsDidChange is not called.
void SettingsWindowController::importTheme(MenuItem*)
{
    FilePanels* panels = FilePanels::shared();
    if (!panels || isArchiveJobRunning()) return;
    OpenPanelOptions options;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    options.message = QStringLiteral(".cottheme形式のテーマファイルを選んでください。選択したテーマはKorimado用として保存します。");
    options.prompt = QStringLiteral("読み込む");
    options.nameFilters = {QStringLiteral("テーマ (*.cottheme)")};
    options.parent = modalParent();
    const OpenPanelResult result = panels->runOpenPanel(options);
    if (!result.confirmed || result.paths.isEmpty()) return;
    const QString path = result.paths.first();

    try {
        ErrorInfo error;
        const std::optional<QByteArray> data = readChosenFile(path, error);
        // A read failure becomes a theme error so the one catch below reports both kinds.
        if (!data) throw EditorThemeError::fileOperation(QStringLiteral("読み込み"), error);
        const EditorTheme installed = themeStore_.installTheme(*data, QFileInfo(path).completeBaseName(), false);
        // The store's returned name is what gets saved, since it need not equal the file's base
        // name passed in.
        defaults_.setString(EditorSettingsKey::themeName, installed.name);
        reloadThemePicker(installed.name);
    } catch (const EditorThemeError& error) {
        presentError(error.localizedDescription());
        return;
    }
    settingsDidChange();
}

// Writes the theme the defaults currently select and offers its name as the file name; does
// nothing while an archive job runs.
void SettingsWindowController::exportTheme(MenuItem*)
{
    FilePanels* panels = FilePanels::shared();
    if (!panels || isArchiveJobRunning()) return;
    const EditorTheme theme = EditorTheme::current(defaults_, themeStore_);
    SavePanelOptions options;
    options.nameFilters = {QStringLiteral("テーマ (*.cottheme)")};
    options.nameFieldValue = theme.name + QStringLiteral(".cottheme");
    options.message = QStringLiteral("現在のテーマを.cottheme形式で書き出します。");
    options.prompt = QStringLiteral("書き出す");
    options.parent = modalParent();
    const SavePanelResult result = panels->runSavePanel(options);
    if (!result.confirmed || result.path.isEmpty()) return;
    try {
        themeStore_.exportTheme(theme, result.path);
    } catch (const EditorThemeError& error) {
        presentError(error.localizedDescription());
    }
}

// Only one format is written: the accessory's choice, with index 0 (the archive) preselected,
// decides both the writer and the final extension.
void SettingsWindowController::exportSettings(MenuItem*)
{
    FilePanels* panels = FilePanels::shared();
    if (!panels || isArchiveJobRunning()) return;
    SavePanelOptions options;
    options.nameFilters = {kArchiveFilter, kJSONFilter};
    options.nameFieldValue = QStringLiteral("Korimado設定.cotsettings");
    options.message = exportMessage;
    options.prompt = QStringLiteral("書き出す");
    options.accessory = PanelAccessory{{QStringLiteral("設定アーカイブ（.cotsettings）"), QStringLiteral("Korimado JSON（.json）")},
                                       0, QStringLiteral("設定ファイルの形式"), QSize(220, 28), QStringLiteral("形式")};
    options.packageExtensions = {kArchiveExtension};
    options.parent = modalParent();
    const SavePanelResult result = panels->runSavePanel(options);
    if (!result.confirmed || result.path.isEmpty()) return;

    // The format decides the extension, whatever the name typed ends in.
    const bool archive = result.accessorySelection <= 0;
    // With the archive chosen, "/x/Mine.json" becomes "/x/Mine.cotsettings"; with JSON chosen,
    // "/x/Mine.cotsettings" becomes "/x/Mine.json". A negative selection counts as the archive.
    const QString destination =
        withoutExtension(result.path) + (archive ? QStringLiteral(".cotsettings") : QStringLiteral(".json"));
    // The renamed path may be one the panel never asked about; if replacing it is refused, the
    // command ends with nothing written.
    if (!confirmReplacing(result.path, destination)) return;
    if (archive) exportArchive(destination);
    else exportJSON(destination);
}

// True when writing may go ahead: the path is the one the panel confirmed, nothing is there, or
// the user picks the first button.
bool SettingsWindowController::confirmReplacing(const QString& confirmed, const QString& destination)
{
    // The panel asked about the path it returned; a different one is asked about here.
    if (QDir::cleanPath(confirmed) == QDir::cleanPath(destination)) return true;
    const QFileInfo existing(destination);
    // QFileInfo::exists follows links, so a dangling link reports false; isSymLink makes that case
    // ask too.
    if (!existing.exists() && !existing.isSymLink()) return true;
    AlertPresenter* presenter = AlertPresenter::shared();
    // Without a presenter nothing can ask, so the export is abandoned rather than replacing the
    // file unasked.
    if (!presenter) return false;
    Alert alert{QStringLiteral("「") + existing.fileName() + QStringLiteral("」はすでに存在します。置き換えますか？"),
                QString(),
                {QStringLiteral("置き換える"), QStringLiteral("キャンセル")},
                Alert::Style::warning};
    alert.parent = modalParent();
    // Button 0 is the replace button; any other response returns false.
    return presenter->runModal(alert) == 0;
}

void SettingsWindowController::exportArchive(const QString& destination)
{
    // The settings and the font family are taken here: the defaults and the fonts belong to this thread.
    const EditorSettingsSnapshot settings(defaults_);
    const QString fontFamily = EditorPreferences::exportedFontFamily(settings.fontName);
    // A local copy, captured by value below, so the background job does not read the controller's
    // member.
    const SettingsArchiveStore store = archiveStore_;
    runArchiveJob(QStringLiteral("設定アーカイブを書き出しています…"), [=, this](Control& control) {
        // This body runs on the archive queue, and runArchiveJob later calls the returned closure
        // on the main queue. A cancelled export stays silent; an error is shown.
        auto result = std::make_shared<SettingsArchiveTransfer::ExportResult>(
            SettingsArchiveTransfer::exportArchive(destination, store, settings, fontFamily, control));
        return [this, result] {
            if (!result->cancelled && !result->error.isEmpty()) presentError(result->error);
        };
    });
}

// Runs synchronously on the calling thread. A failure to serialize and a failure to write each end
// in an alert, and writeFileSafely alone touches the destination.
void SettingsWindowController::exportJSON(const QString& destination)
{
    QByteArray data;
    try {
        data = EditorSettingsStore(defaults_).exportData();
    } catch (const EditorSettingsError& error) {
        presentError(error.localizedDescription());
        return;
    }
    ErrorInfo error;
    if (!writeFileSafely(destination, data, &error)) presentError(error.description);
}

// The suffix of the chosen file, compared without case, picks the path. An archive is read on the
// archive queue and finishes in finishArchiveImport, which does its own sync. A JSON file is
// imported here, and only a successful import is synced and announced.
void SettingsWindowController::importSettings(MenuItem*)
{
    FilePanels* panels = FilePanels::shared();
    if (!panels || isArchiveJobRunning()) return;
    OpenPanelOptions options;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    options.nameFilters = {kArchiveFilter, kJSONFilter};
    options.packageExtensions = {kArchiveExtension};
    options.message = importMessage;
    options.prompt = QStringLiteral("読み込む");
    options.parent = modalParent();
    const OpenPanelResult result = panels->runOpenPanel(options);
    if (!result.confirmed || result.paths.isEmpty()) return;
    const QString path = result.paths.first();

    if (QFileInfo(path).suffix().toLower() == kArchiveExtension) {
        importArchive(path);
        return;
    }
    if (!importJSON(path)) return;
    sync();
    settingsDidChange();
}

// Store and resources are copied into the job; the theme store is captured by reference and used
// from the archive queue.
void SettingsWindowController::importArchive(const QString& path)
{
    const SettingsArchiveStore store = archiveStore_;
    const SettingsResourceStore resources = resourceStore();
    EditorThemeStore& themes = themeStore_;  // outlives the queue: the window's store, or the program's
    runArchiveJob(QStringLiteral("設定アーカイブを読み込んでいます…"), [=, this, &themes](Control& control) {
        auto result = std::make_shared<SettingsArchiveTransfer::ImportResult>(
            SettingsArchiveTransfer::importArchive(path, store, resources, themes, control));
        return [this, result] { finishArchiveImport(*result); };
    });
}

// Runs on the main queue after the job has ended. Settings are applied only when the job was
// neither cancelled nor failed, and a theme the archive names is accepted only if it is among
// result.themeNames.
void SettingsWindowController::finishArchiveImport(const SettingsArchiveTransfer::ImportResult& result)
{
    if (result.cancelled) return;
    if (!result.error.isEmpty()) {
        presentError(result.error);
        return;
    }
    SettingsArchiveImportSummary summary;
    try {
        summary = result.archive
                      ->applyKnownSettings(defaults_, QSet<QString>(result.themeNames.cbegin(), result.themeNames.cend()))
                      .including(result.activation);
    } catch (const EditorSettingsError& error) {
        presentError(error.localizedDescription());
        return;
    }
    // The resources-changed notification is posted only when the activation actually activated
    // something.
    if (!result.activation.activated.isEmpty()) NotificationCenter::defaultCenter().post(editorSettingsResourcesChanged);
    // Defaults are synced and the change announced before the modal summary alert.
    sync();
    settingsDidChange();
    presentArchiveSummary(summary);
}

// Each job gets a fresh Control and generation number. The cancel handler, the worker and the
// main-queue completion share the Control; the generation lets a handler or completion that
// outlives its job see that it has been superseded and do nothing.
void SettingsWindowController::runArchiveJob(const QString& message, ArchiveJob job)
{
    auto control = std::make_shared<Control>();
    archiveJob_ = control;
    const quint64 generation = ++archiveGeneration_;
    auto* sheet = new ProgressSheet(modalParent(), message);
    progress_ = sheet;
    // A successful cancel ends the job at once. The completion that arrives later finds the
    // generation changed and the Control cancelled, so it drops finish and no alert follows.
    sheet->onCancel = [this, control, generation] {
        if (generation != archiveGeneration_) return;
        if (!control->cancel()) {
            // The job has begun to replace what is on disk: it ends on its own, shortly.
            progress_->setCancellable(false);
            return;
        }
        endArchiveJob();
    };
    // A small archive is done before the sheet would show.
    sheet->showAfter(200);
    // The queue is created on first use and reused by every later job.
    if (!archiveQueue_) {
        // The user waits on the sheet for this work, so it runs at the window's own priority: at a
        // background one it waited on a busy machine for other programs, at three times the pace
        // of a copy, while the sheet painted no sooner.
        archiveQueue_ = std::make_unique<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral("settings.archive")),
                                                        1, DispatchQueue::Priority::normal);
    }
    // The completion checks this weak reference so it never touches a destroyed controller.
    const std::weak_ptr<int> alive = lifetime_;
    archiveQueue_->async([this, job = std::move(job), control, generation, alive] {
        std::function<void()> finish = job(*control);
        MainQueue::async([this, finish = std::move(finish), control, generation, alive] {
            // Stale or cancelled results are discarded. endArchiveJob runs before finish so the
            // sheet is closed before finish presents any alert.
            if (alive.expired() || generation != archiveGeneration_ || control->isCancelled()) return;
            endArchiveJob();
            finish();
        });
    });
}

// Bumping the generation disarms the ended job's cancel handler and any completion still queued
// for it.
void SettingsWindowController::endArchiveJob()
{
    ++archiveGeneration_;
    archiveJob_.reset();
    if (progress_) progress_->finish();
    progress_ = nullptr;
}

ProgressSheet* SettingsWindowController::progressSheet() const
{
    return progress_;
}

// True only when the file was read and imported; each failure is shown here, so the caller just
// stops.
bool SettingsWindowController::importJSON(const QString& path)
{
    ErrorInfo error;
    const std::optional<QByteArray> data = readChosenFile(path, error);
    if (!data) {
        presentError(error.description);
        return false;
    }
    try {
        EditorSettingsStore(defaults_).importData(*data);
        return true;
    } catch (const EditorSettingsError& settingsError) {
        presentError(settingsError.localizedDescription());
        return false;
    }
}

// Shows the archive's version and, as accessory text, the summary's own listing; nothing is shown
// without a presenter.
void SettingsWindowController::presentArchiveSummary(const SettingsArchiveImportSummary& summary)
{
    AlertPresenter* presenter = AlertPresenter::shared();
    if (!presenter) return;
    Alert alert{QStringLiteral("設定アーカイブを読み込みました"),
                QStringLiteral("設定アーカイブ ") + summary.archiveVersion
                    + QStringLiteral("形式。対応項目だけを適用し、その他の値とファイルは次回の書き出し用に保持しました。"),
                {QStringLiteral("閉じる")},
                Alert::Style::informational};
    alert.accessoryText = summary.displayText();
    alert.parent = modalParent();
    presenter->runModal(alert);
}

}  // namespace korimado
