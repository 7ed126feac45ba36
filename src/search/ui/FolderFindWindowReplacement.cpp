// The replacement commands of the folder search window: preview, apply and rollback.
#include "search/ui/FolderFindWindowController.h"

#include "document/OpenSizeLimit.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/AlertPresenter.h"
#include "search/folder/FolderFileSystem.h"
#include "search/folder/FolderSearchEngine.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>

namespace korimado {

namespace {

// The first button of a warning asked on the window; no presenter means no answer, and nothing is
// written without one.
bool confirmed(const QString& message, const QString& informative, const QString& action)
{
    AlertPresenter* presenter = AlertPresenter::shared();
    if (!presenter) return false;
    // runModal returns the index of the pressed button: 0 is the action given, 1 is キャンセル, and any
    // other index also counts as no.
    return presenter->runModal(Alert{message, informative, {action, QStringLiteral("キャンセル")}, Alert::Style::warning})
           == 0;
}

}  // namespace

// Each open document adds its standardized path and its resolved path. When resolution yields
// nothing, the same path is inserted twice and the set keeps one, so a search file matches in
// either form.
QSet<QString> FolderFindWindowController::resolvedOpenDocuments() const
{
    // The search knows its files by where their paths lead: so are the documents known.
    QSet<QString> open;
    // With no provider set, the set is empty and no file is held back as open.
    if (!openDocumentURLs_) return open;
    for (const QString& url : openDocumentURLs_()) {
        const QString path = standardizedPath(url);
        open.insert(path);
        open.insert(FolderFileSystem::standard().resolvedPath(path).value_or(path));
    }
    return open;
}

void FolderFindWindowController::makePreview()
{
    if (!result_) return;
    const SearchRequest request = currentRequest();
    // A preview needs the very request that produced the result. If the fields changed since, or
    // no request was kept, both buttons are turned off, so old matches are never paired with a new
    // pattern or replacement.
    if (!resultRequest_ || !(request == *resultRequest_)) {
        setStatus(requestChangedStatus);
        previewButton_->setEnabled(false);
        applyButton_->setEnabled(false);
        return;
    }
    // The result is copied into the worker's closure, so the background work never reads result_
    // while the window goes on using it.
    const FolderSearchResult searched = *result_;
    start(QStringLiteral("置換結果を作成中…"), [searched, request](const SearchCancellationToken& token) -> Completion {
        try {
            FolderReplacementPreview made = FolderSearchEngine::makeReplacementPreview(searched, request, &token);
            // The preview reaches the window only through this completion, which hands it to
            // previewFinished.
            return [made = std::move(made)](FolderFindWindowController& window) { window.previewFinished(made); };
        } catch (...) {
            return failure(std::current_exception());
        }
    });
}

void FolderFindWindowController::previewFinished(const FolderReplacementPreview& made)
{
    // Both sets are rebuilt from nothing, so ticks and blocks from an earlier preview never carry
    // over.
    preview_ = made;
    const QSet<QString> open = resolvedOpenDocuments();
    blockedOpenURLs_.clear();
    selectedURLs_.clear();
    QStringList blockedPaths;
    qsizetype replacements = 0;
    for (const FolderReplacementFile& file : preview_->files) {
        const QString url = standardizedPath(file.source.url);
        replacements += file.replacementCount;
        const QStringList names = file.source.allURLs(preview_->rootURL);
        // A file is blocked when any of its names under the root is an open document. Blocked
        // files never enter selectedURLs_, so they start unticked and applyPreview skips them.
        if (std::any_of(names.begin(), names.end(), [&](const QString& name) { return open.contains(name); })) {
            blockedOpenURLs_.insert(url);
            blockedPaths.append(file.source.relativePath);
        } else {
            selectedURLs_.insert(url);
        }
    }
    reloadTable();
    // Apply is possible only while at least one file is ticked.
    applyButton_->setEnabled(!selectedURLs_.isEmpty());
    if (!blockedPaths.isEmpty()) {
        // At most the first four blocked relative paths are shown: with six blocked files the
        // status says 6 and names four, and the tooltip set next holds all six.
        setStatus(QStringLiteral("開いている文書") + QString::number(blockedPaths.size())
                  + QStringLiteral("件は対象外です。閉じて再検索すると対象にできます: ")
                  + blockedPaths.mid(0, 4).join(QStringLiteral("、")));
        status_->setToolTip(blockedPaths.join(u'\n'));
        return;
    }
    // Reached only when nothing is blocked. It gives every file in the preview and the sum of
    // their replacement counts.
    setStatus(QString::number(preview_->files.size()) + QStringLiteral("ファイル、") + QString::number(replacements)
              + QStringLiteral("件の変更をプレビューしています。対象のチェックを外せます。"));
}

void FolderFindWindowController::applyPreview()
{
    if (!preview_) return;
    QSet<QString> chosen;
    qsizetype replacements = 0;
    // chosen is the ticked part of the preview, and replacements sums only those files. For three
    // files with 2, 5 and 1 changes and the second unticked, that is 2 files and 3 replacements.
    for (const FolderReplacementFile& file : preview_->files) {
        const QString url = standardizedPath(file.source.url);
        if (!selectedURLs_.contains(url)) continue;
        chosen.insert(url);
        replacements += file.replacementCount;
    }
    if (chosen.isEmpty()) {
        setStatus(nothingSelectedStatus);
        return;
    }
    // The modal questions below each run an event loop. After each one, alive.expired() is
    // checked, and once it has expired the function returns without touching any member.
    std::weak_ptr<int> alive = alive_;
    // This may shrink chosen and replacements in place. nullopt means the user cancelled or no
    // presenter exists.
    const std::optional<QSet<QString>> tooLargeAllowed = askAboutFilesTooLargeToReopen(chosen, replacements);
    if (!tooLargeAllowed || alive.expired()) return;
    // Leaving out the too-large files can leave nothing ticked.
    if (chosen.isEmpty()) {
        setStatus(nothingSelectedStatus);
        return;
    }
    // The preview is copied before the confirmation, so what gets written is the preview the
    // question described, even if preview_ changes while it is up.
    const FolderReplacementPreview shown = *preview_;
    if (!confirmed(QString::number(chosen.size()) + QStringLiteral("ファイルの") + QString::number(replacements)
                       + QStringLiteral("件を置換しますか？"),
                   QStringLiteral("適用前に全ファイルの変更日時と内容を再確認します。バックアップを検索フォルダ内の "
                                  ".korimado-backups に保存します。開いている文書は置換しません。"),
                   QStringLiteral("置換する"))
        || alive.expired()) {
        return;
    }
    // Both sets as they stand now that the user has answered: a document opened meanwhile is blocked.
    // A search that finished while the question was up ticks every file again; only files the
    // question counted may be written.
    const QSet<QString> selected = QSet<QString>(selectedURLs_).intersect(chosen);
    const QSet<QString> open = resolvedOpenDocuments();
    // The worker gets its own copies of the preview, the ticked set, the open set, the file system
    // and the too-large files the user allowed to grow.
    start(QStringLiteral("安全確認後に置換中…"), [shown, selected, open, fs = fileSystem_, allowed = *tooLargeAllowed](
                                                  const SearchCancellationToken& token) -> Completion {
        try {
            FolderReplaceReceipt made = FolderSearchEngine::apply(shown, selected, open, std::nullopt, &token, fs, allowed);
            // Anything written shows as at least one receipt entry.
            const bool wrote = !made.entries.isEmpty();
            Completion done = [made = std::move(made)](FolderFindWindowController& window) {
                window.receipt_ = made;
                window.rollbackButton_->setEnabled(true);
                // The receipt enables rollback, and apply is turned off so the same preview cannot
                // be written twice.
                window.applyButton_->setEnabled(false);
                window.setStatus(QString::number(made.entries.size()) + QStringLiteral("ファイル、")
                                 + QString::number(made.replacementCount) + QStringLiteral("件を置換しました。バックアップ: ")
                                 + made.backupURL);
            };
            // Files were written: whatever was pressed since, the user learns of it and may undo it.
            done.reportsWhenStale = wrote;
            return done;
        } catch (...) {
            return failure(std::current_exception());
        }
    });
}

std::optional<QSet<QString>> FolderFindWindowController::askAboutFilesTooLargeToReopen(QSet<QString>& chosen,
                                                                                     qsizetype& replacements)
{
    QStringList named;
    QString first;
    QSet<QString> tooLarge;
    qsizetype theirReplacements = 0;
    // QLocale::c() omits group separators by default. Clearing the options brings them back, so
    // 70000000 bytes reads as 70,000,000.
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions({});
    for (const FolderReplacementFile& file : preview_->files) {
        const QString url = standardizedPath(file.source.url);
        // Only ticked files that the engine judges too large to reopen after replacement are
        // counted.
        if (!chosen.contains(url) || !FolderSearchEngine::tooLargeToReopen(file)) continue;
        tooLarge.insert(url);
        if (first.isEmpty()) first = QStringLiteral("「%1」").arg(file.source.relativePath);
        theirReplacements += file.replacementCount;
        named.append(QStringLiteral("「%1」（%2バイト）").arg(file.source.relativePath, grouped.toString(file.replacementData.size())));
    }
    // An empty set, not nullopt: go on, with no oversized file allowed.
    if (tooLarge.isEmpty()) return tooLarge;
    // As for every question here: no presenter, no answer, nothing written.
    AlertPresenter* presenter = AlertPresenter::shared();
    if (!presenter) return std::nullopt;
    // One file is named in the heading; several are given as a count.
    const QString subject = named.size() == 1 ? first : QString::number(named.size()) + QStringLiteral("ファイル");
    Alert alert{QStringLiteral("置換すると%1が64 MiBを超え、開き直せなくなります。").arg(subject),
                named.join(QStringLiteral("、")) + QStringLiteral("は置換後にこの大きさになります。") + openSizeLimitNote
                    + QStringLiteral("置換したファイルは、この版では開くことも再読み込みもできません。"),
                {QStringLiteral("除外して置換"), QStringLiteral("そのまま置換"), QStringLiteral("キャンセル")},
                Alert::Style::warning};
    alert.parent = this;
    const int answer = presenter->runModal(alert);
    // Button 1 keeps the files and returns them as allowed to be written. Button 0 excludes them.
    // Cancel or any other answer stops everything.
    if (answer == 1) return tooLarge;
    if (answer != 0) return std::nullopt;
    // Left out as the ticks show it: unticked, as if the user had.
    chosen.subtract(tooLarge);
    selectedURLs_.subtract(tooLarge);
    // chosen, the ticks and the count all lose the excluded files, so the confirmation in
    // applyPreview states the reduced numbers. An empty allowed set is returned.
    replacements -= theirReplacements;
    reloadTable();
    applyButton_->setEnabled(!selectedURLs_.isEmpty());
    return QSet<QString>();
}

void FolderFindWindowController::rollback()
{
    if (!receipt_) return;
    // The entries are copied before the question, so the restore uses the receipt as it stood when
    // the user was asked.
    const QList<FolderRollbackEntry> entries = receipt_->entries;
    std::weak_ptr<int> alive = alive_;
    if (!confirmed(QStringLiteral("直前のフォルダ置換を元に戻しますか？"),
                   QStringLiteral("置換後に変更されたファイルは上書きせず、復元を拒否します。"), QStringLiteral("元に戻す"))
        || alive.expired()) {
        return;
    }
    // The restore takes no token: once begun it runs to its end, whoever cancels.
    start(QStringLiteral("バックアップから復元中…"), [entries, fs = fileSystem_](const SearchCancellationToken&) -> Completion {
        try {
            const FolderRollbackResult restored = FolderSearchEngine::rollbackEntries(entries, fs);
            Completion done = [restored](FolderFindWindowController& window) {
                // Rollback is turned off after any outcome, even a partial one, so the same
                // entries are not restored a second time from this window.
                window.rollbackButton_->setEnabled(false);
                window.setStatus(QString::number(restored.restored.size()) + QStringLiteral("ファイルを復元しました。拒否: ")
                                 + QString::number(restored.refused.size()) + QStringLiteral("件、失敗: ")
                                 + QString::number(restored.failures.size()) + QStringLiteral("件"));
            };
            // The completion is marked to report when stale only if some file was refused or
            // failed.
            done.reportsWhenStale = !restored.failures.isEmpty() || !restored.refused.isEmpty();
            return done;
        } catch (...) {
            return failure(std::current_exception());
        }
    });
}

}  // namespace korimado
