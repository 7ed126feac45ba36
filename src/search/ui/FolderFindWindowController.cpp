/*
 * Builds the folder search window and runs its background work. configure lays out the fields,
 * option boxes, results table and buttons. searchFolder reads the controls on the main thread,
 * then hands a work function to start. start runs the work on a private dispatch queue and posts
 * its Completion pieces back to the main thread. Each start or cancel bumps generation_ and
 * cancels the previous token, so completions from superseded runs are dropped unless they set
 * reportsWhenStale. A weak pointer to alive_ keeps them from touching a destroyed window. Results
 * land in result_ or preview_, and the table model reads them through rowCount, fileAt and
 * previewFileAt.
 */
#include "search/ui/FolderFindWindowController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformError.h"
#include "platform/ui/AccessKeys.h"
#include "platform/ui/FilePanels.h"
#include "platform/ui/WindowFrameAutosave.h"
#include "platform/ui/WindowAccessKeys.h"
#include "search/ui/FolderFindResultsModel.h"
#include "search/ui/FolderPathField.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/folder/FolderSearchError.h"
#include "search/engine/SearchEngineError.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace korimado {

namespace {

// Rethrows the stored exception to pick its type: the three error types give errorDescription, any
// std::exception gives what() decoded as UTF-8, and anything else gives an empty string, which
// clears the status line.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FolderSearchError& e) {
        return e.errorDescription();
    } catch (const SearchEngineError& e) {
        return e.errorDescription();
    } catch (const PlatformError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

// Labels cannot be selected or focused by mouse or keyboard.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

FolderFindWindowController::FolderFindWindowController(const std::optional<QString>& initialRootURL,
                                                       const SearchRequest& initialRequest,
                                                       OpenDocumentsProvider openDocumentURLs)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMaximizeButtonHint),
      openDocumentURLs_(std::move(openDocumentURLs)),
      queue_(std::make_shared<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral(".folder-search"))))
{
    // The default beep is the system one; the public member can be replaced or cleared, and fail
    // checks it before calling.
    beep = [] { QApplication::beep(); };
    resize(920, 620);
    configure(initialRootURL, initialRequest);
}

FolderFindWindowController::~FolderFindWindowController()
{
    // Cancellation lets the queue work stop early; completions already posted are dropped because
    // alive_ dies with this object.
    if (token_) token_->cancel();
    // The table outlives this object's members while ~QWidget takes the children down.
    table_->setModel(nullptr);
    delete model_;
}

void FolderFindWindowController::configure(const std::optional<QString>& initialRootURL, const SearchRequest& request)
{
    setWindowTitle(QStringLiteral("フォルダ内検索"));
    setMinimumSize(760, 480);
    WindowFrameAutosave::setFrameAutosaveName(this, QStringLiteral("Korimado.folderFind"));

    // With no initial root the field starts empty and shows its placeholder.
    rootField_ = new FolderPathField(initialRootURL.value_or(QString()), this);
    rootField_->setPlaceholderText(QStringLiteral("検索するフォルダのフルパス"));
    rootField_->setAccessibleName(QStringLiteral("検索するフォルダ"));
    findField_ = new QLineEdit(request.pattern, this);
    findField_->setPlaceholderText(QStringLiteral("検索する文字列"));
    replaceField_ = new QLineEdit(request.replacement, this);
    replaceField_->setPlaceholderText(QStringLiteral("置換後の文字列"));
    modePicker_ = new QComboBox(this);
    modePicker_->addItems({QStringLiteral("テキスト"), QStringLiteral("正規表現（ICU）")});
    // Index 1 is the regular-expression entry; currentRequest reads the picker back with the same
    // mapping.
    modePicker_->setCurrentIndex(request.options.mode == SearchMode::regularExpression ? 1 : 0);
    exclusions_ = new QLineEdit(this);
    exclusions_->setPlaceholderText(QStringLiteral("除外例: .git/**, build/**, *.png"));
    exclusions_->setAccessibleName(QStringLiteral("除外するパス"));

    recursive_ = new QCheckBox(QStringLiteral("サブフォルダを含める"), this);
    // Only the recursive box starts ticked; hidden files and symbolic links start off, and case
    // follows the incoming request.
    recursive_->setChecked(true);
    hidden_ = new QCheckBox(QStringLiteral("隠しファイルを含める"), this);
    symlinks_ = new QCheckBox(QStringLiteral("フォルダ内のシンボリックリンクをたどる"), this);
    matchCase_ = new QCheckBox(QStringLiteral("大文字と小文字を区別"), this);
    matchCase_->setChecked(request.options.caseSensitive);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(plainLabel(QStringLiteral("フォルダ:"), this));
    folderRow->addWidget(rootField_, 1);
    auto* choose = new QPushButton(QStringLiteral("選択…"), this);
    connect(choose, &QPushButton::clicked, this, [this] { chooseRoot(); });
    folderRow->addWidget(choose);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(7);
    grid->setHorizontalSpacing(8);
    // The label texts here reappear in the giveAccessKeys table at the end, keyed by the same
    // strings.
    const std::pair<const char*, QWidget*> rows[] = {
        {"検索:", findField_}, {"置換:", replaceField_}, {"方式:", modePicker_}, {"除外:", exclusions_}};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(plainLabel(QString::fromUtf8(rows[row].first), this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(rows[row].second, row, 1);
    }
    grid->setColumnStretch(1, 1);

    auto* optionsRow = new QHBoxLayout;
    optionsRow->setSpacing(14);
    for (QCheckBox* box : {recursive_, hidden_, symlinks_, matchCase_}) optionsRow->addWidget(box);
    optionsRow->addStretch(1);

    model_ = new FolderFindResultsModel(*this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    // Starting widths come from the model's column table; the last column then stretches to fill
    // the view.
    for (int column = 0; column < model_->columnCount(); ++column) {
        table_->setColumnWidth(column, FolderFindResultsModel::columnWidth(column));
    }
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells never open editors; the apply ticks still toggle because the view handles
    // user-checkable items apart from edit triggers.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setAccessibleName(QStringLiteral("フォルダ内検索結果"));
    table_->setMinimumHeight(270);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    // Makes a button that calls the given member function. autoDefault is off, so Return in a
    // field reaches returnPressed and not a button.
    auto add = [this, buttonRow](const QString& title, void (FolderFindWindowController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        buttonRow->addWidget(b);
        return b;
    };
    add(QStringLiteral("検索"), &FolderFindWindowController::searchFolder);
    // Return in the fields that say what to look for and where starts the search, as in other
    // search windows; it never replaces.
    for (QLineEdit* field : {findField_, rootField_, exclusions_})
        connect(field, &QLineEdit::returnPressed, this, [this] { searchFolder(); });
    add(QStringLiteral("中止"), &FolderFindWindowController::cancel);
    previewButton_ = add(QStringLiteral("置換プレビュー"), &FolderFindWindowController::makePreview);
    applyButton_ = add(QStringLiteral("選択したファイルを置換…"), &FolderFindWindowController::applyPreview);
    rollbackButton_ = add(QStringLiteral("直前の置換を元に戻す…"), &FolderFindWindowController::rollback);
    // Preview, apply and rollback start disabled; searchFinished enables preview when files were
    // found, and a failed write with restorable files enables rollback.
    for (QPushButton* b : {previewButton_, applyButton_, rollbackButton_}) b->setEnabled(false);
    buttonRow->addStretch(1);

    status_ = new QLabel(initialStatus, this);
    QPalette palette = status_->palette();
    // Ordinary text takes the disabled colour so the status reads as secondary information.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    status_->setPalette(palette);
    status_->setWordWrap(true);
    status_->setMinimumWidth(1);
    // Height is capped at three lines plus two pixels so a long error cannot push the table down.
    // The minimum width of 1 keeps wrapped text from widening the window.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 3 + 2);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addLayout(folderRow);
    stack->addLayout(grid);
    stack->addLayout(optionsRow);
    stack->addLayout(buttonRow);
    stack->addWidget(status_);
    stack->addWidget(table_, 1);
    // The apply and rollback buttons get no access key from this table.
    giveAccessKeys(this, {{QStringLiteral("フォルダ:"), u'O'}, {QStringLiteral("検索:"), u'F'}, {QStringLiteral("置換:"), u'L'},
                          {QStringLiteral("方式:"), u'M'}, {QStringLiteral("除外:"), u'X'}, {QStringLiteral("検索"), u'S'},
                          {QStringLiteral("中止"), u'T'}, {QStringLiteral("置換プレビュー"), u'P'}});
}

QString FolderFindWindowController::status() const
{
    return status_->text();
}

void FolderFindWindowController::setStatus(const QString& text)
{
    status_->setText(text);
}

void FolderFindWindowController::fail(const QString& description)
{
    setStatus(description);
    if (beep) beep();
}

// Compares titles with the access-key marker stripped, so a caller passes the plain title such as
// "検索"; the first match wins, and null is returned when none matches.
QPushButton* FolderFindWindowController::button(const QString& title) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (withoutAccessKey(b->text()) == title) return b;
    }
    return nullptr;
}

void FolderFindWindowController::closeEvent(QCloseEvent* event)
{
    // Closing cancels any run, so no result arrives in a hidden window.
    cancel();
    QWidget::closeEvent(event);
}

// MARK: - Reading the controls

SearchRequest FolderFindWindowController::currentRequest() const
{
    // Only the pattern, replacement, mode and case come from the controls; every other option is
    // fixed for folder search.
    SearchRequest request;
    request.pattern = findField_->text();
    request.replacement = replaceField_->text();
    SearchOptions& o = request.options;
    o.mode = modePicker_->currentIndex() != 0 ? SearchMode::regularExpression : SearchMode::text;
    o.caseSensitive = matchCase_->isChecked();
    o.wholeWord = false;
    o.wraps = true;
    o.dotMatchesNewline = false;
    o.ignoresDiacriticMarks = false;
    o.ignoresWidth = false;
    o.isLiteralSearch = false;
    o.isMultiline = true;
    o.unescapesReplacementString = false;
    o.usesUnicodeBoundaries = true;
    return request;
}

QStringList FolderFindWindowController::excludedGlobs(const QString& text)
{
    QStringList globs;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) globs.append(trimmed);
    }
    return globs;
}

FolderSearchOptions FolderFindWindowController::currentOptions() const
{
    FolderSearchOptions options;
    options.recursive = recursive_->isChecked();
    options.includesHiddenFiles = hidden_->isChecked();
    options.followsSymbolicLinks = symlinks_->isChecked();
    options.excludedGlobs = excludedGlobs(exclusions_->text());
    // The size limit is a fixed constant for this window, not something the user sets.
    options.maximumFileBytes = FolderSearchOptions::windowMaximumFileBytes;
    return options;
}

QString FolderFindWindowController::currentRootURL() const
{
    QString path = rootField_->text();
    // "~" and "~/src" expand against the home folder, and mid(1) keeps the slash; a form like
    // "~name" is left as typed.
    if (path == u"~" || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    // Only a full path is made absolute: an empty or relative one reaches the engine as typed and
    // is refused there, rather than quietly searching the working folder.
    if (!QDir::isAbsolutePath(path)) return path;
    return standardizedPath(path);
}

// MARK: - Background runs

void FolderFindWindowController::start(const QString& statusText, Work work)
{
    // The previous run's token is cancelled so its work can stop early, and the new generation
    // makes its pending completions stale.
    if (token_) token_->cancel();
    const std::uint64_t run = ++generation_;
    SearchCancellationTokenPtr token = SearchCancellationToken::make();
    token_ = token;
    setStatus(statusText);
    // Main-thread closures capture this weak pointer because the window may be destroyed before
    // they run; alive_ expires with it.
    std::weak_ptr<int> alive = alive_;
    // keep holds the queue for as long as the work runs, even after the window is gone.
    queue_->async([this, alive, run, token, work = std::move(work), keep = queue_]() {
        // The work runs on the queue thread and gets the token to poll; it must not touch widgets,
        // only build completions.
        Completion done = work(*token);
        // Each piece is posted to the main thread before the next is built, so the window shows
        // the first part while then produces the rest. For a search, the results go first and the
        // skipped-file text follows.
        while (true) {
            auto then = std::move(done.then);
            const bool last = !then;
            MainQueue::async([this, alive, run, token, last, done = std::move(done)] {
                if (alive.expired()) return;
                // A later start or a cancel changes generation_, or the token gets cancelled; such
                // pieces are dropped, except those marked reportsWhenStale because files were
                // written.
                if (generation_ != run || token->isCancelled()) {
                    if (done.reportsWhenStale) done.run(*this);
                    return;
                }
                // The token is cleared only with the last piece, so isRunning stays true until the
                // whole run has reached the window.
                if (last) token_.reset();
                // A piece with no run function is skipped.
                if (done) done.run(*this);
            });
            if (last) break;
            done = then(*token);
        }
    });
}

FolderFindWindowController::Completion FolderFindWindowController::failure(std::exception_ptr error)
{
    // By default a failure puts its description in the status line and beeps.
    Completion failed = [description = describe(error)](FolderFindWindowController& window) { window.fail(description); };
    try {
        std::rethrow_exception(error);
    } catch (const FolderSearchError& e) {
        // A failed write that also could not undo some files has changed the disk, so the user
        // must hear of it even if the run is stale.
        if (e.kind() == FolderSearchError::Kind::writeFailed && !e.rollbackFailures().isEmpty()) {
            // Files kept the replacement: the user is told whatever happened since, and the ones
            // that could not be put back stay on offer for "直前の置換を元に戻す…".
            failed.reportsWhenStale = true;
            if (const std::optional<FolderReplaceReceipt>& left = e.unrestored()) {
                // When the error carries what is left unrestored, the completion also stores it as
                // the receipt and enables rollback before failing.
                failed.run = [description = e.errorDescription(), left = *left](FolderFindWindowController& window) {
                    window.receipt_ = left;
                    window.rollbackButton_->setEnabled(true);
                    window.fail(description);
                };
            }
        }
    } catch (...) {
    }
    // Any other error type, or an exception that rethrows as something else, keeps the plain
    // status-and-beep completion.
    return failed;
}

void FolderFindWindowController::cancel()
{
    // Clearing the token makes isRunning false at once, and bumping the generation drops
    // completions already posted; the status shows cancelled even if nothing was running.
    if (token_) token_->cancel();
    token_.reset();
    ++generation_;
    setStatus(cancelledStatus);
}

// MARK: - Choosing and searching

void FolderFindWindowController::chooseRoot()
{
    FilePanels* panels = FilePanels::shared();
    // Without a shared panel service the button does nothing.
    if (!panels) return;
    OpenPanelOptions options;
    options.parent = window();
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    const OpenPanelResult chosen = panels->runOpenPanel(options);
    // A dismissed panel or an empty choice leaves the field as it was.
    if (!chosen.confirmed || chosen.paths.isEmpty()) return;
    rootField_->setText(chosen.paths.first());
}

void FolderFindWindowController::searchFolder()
{
    // The controls are read here on the main thread and copied into the work, which must not read
    // widgets from the queue.
    const QString root = currentRootURL();
    const SearchRequest request = currentRequest();
    const FolderSearchOptions options = currentOptions();
    // fs is the file-system pointer as it is when the search starts; a later setFileSystem does
    // not affect this run.
    start(QStringLiteral("フォルダを検索中…"), [root, request, options, fs = fileSystem_](const SearchCancellationToken& token) -> Completion {
        try {
            FolderSearchResult found = FolderSearchEngine::search(root, request, options, &token, fs);
            SearchShown shown = SearchShown::of(found);
            // The first piece puts the result on screen, and the continuation then builds the
            // skipped-file tooltip on the queue.
            Completion done = [found, request, shown = std::move(shown)](FolderFindWindowController& window) {
                window.searchFinished(found, request, shown);
            };
            // The tool tip of skipped files runs to tens of thousands of lines on a large tree.
            done.then = [found = std::move(found)](const SearchCancellationToken&) -> Completion {
                return [text = SearchShown::skippedText(found)](FolderFindWindowController& window) {
                    window.status_->setToolTip(text);
                };
            };
            return done;
        } catch (...) {
            // Any exception from the engine becomes a failure completion instead of leaving the
            // queue thread.
            return failure(std::current_exception());
        }
    });
}

FolderFindWindowController::SearchShown FolderFindWindowController::SearchShown::of(const FolderSearchResult& found)
{
    SearchShown shown;
    shown.urls.reserve(found.files.size());
    // Paths are standardised so they match the lookups the model and toggleFile make.
    for (const FolderSearchFile& file : found.files) shown.urls.insert(standardizedPath(file.url));
    return shown;
}

QString FolderFindWindowController::SearchShown::skippedText(const FolderSearchResult& found)
{
    // Built in one string: a large tree passes over tens of thousands of files, and a string for
    // each line before the join took longer than showing the results.
    const QList<FolderSkippedFile>& skippedFiles = found.skippedFiles;
    qsizetype length = 0;
    // Each entry adds its path, its reason and 3 characters, ": " plus a newline. The last entry
    // has no newline, so the reserve is one character larger than needed.
    for (const FolderSkippedFile& entry : skippedFiles) length += entry.path.size() + entry.reason.size() + 3;
    QString text;
    text.reserve(length);
    for (const FolderSkippedFile& entry : skippedFiles) {
        if (!text.isEmpty()) text += u'\n';
        text += entry.path;
        text += QLatin1String(": ");
        text += entry.reason;
    }
    return text;
}

void FolderFindWindowController::searchFinished(const FolderSearchResult& found, const SearchRequest& request,
                                               const SearchShown& shown)
{
    // The last result goes on the queue: freeing its tens of thousands of paths held up the window.
    if (result_) queue_->async([old = std::make_shared<FolderSearchResult>(std::move(*result_))] {});
    // A new search drops any preview, so the table goes back to search rows with every found file
    // ticked.
    result_ = found;
    resultRequest_ = request;
    preview_.reset();
    selectedURLs_ = shown.urls;
    reloadTable();
    // Apply stays disabled until a preview exists; preview needs at least one file.
    previewButton_->setEnabled(!result_->files.isEmpty());
    applyButton_->setEnabled(false);
    // Reads, for example, "120ファイルを確認し、3ファイルで7件一致しました（12.5ミリ秒）。除外または読込不可: 4件".
    setStatus(QString::number(result_->visitedFileCount) + QStringLiteral("ファイルを確認し、")
              + QString::number(result_->files.size()) + QStringLiteral("ファイルで")
              + QString::number(result_->matchCount()) + QStringLiteral("件一致しました（")
              + QString::asprintf("%.1f", result_->elapsedMilliseconds) + QStringLiteral("ミリ秒）。除外または読込不可: ")
              + QString::number(result_->skippedFiles.size()) + QStringLiteral("件"));
    // The list of skipped files follows (SearchShown::skippedText); the last one, megabytes on a
    // large tree, is let go on the queue too.
    if (!status_->toolTip().isEmpty()) queue_->async([old = status_->toolTip()] {});
    // The old list is cleared so it never describes the new result; the continuation posted after
    // this piece sets the new one.
    status_->setToolTip(QString());
}

// MARK: - The table

int FolderFindWindowController::rowCount() const
{
    // Preview rows take precedence over search rows; with neither, the table is empty.
    if (preview_) return int(preview_->files.size());
    if (result_) return int(result_->files.size());
    return 0;
}

const FolderSearchFile* FolderFindWindowController::fileAt(int row) const
{
    if (row < 0 || row >= rowCount()) return nullptr;
    // In preview mode a row's file is the preview entry's source, so the file and tooltip columns
    // still describe the searched file.
    return preview_ ? &preview_->files[row].source : &result_->files[row];
}

const FolderReplacementFile* FolderFindWindowController::previewFileAt(int row) const
{
    // Outside preview mode, or for a row past the end, there is no replacement entry.
    if (!preview_ || row < 0 || row >= preview_->files.size()) return nullptr;
    return &preview_->files[row];
}

void FolderFindWindowController::reloadTable()
{
    model_->reload();
}

void FolderFindWindowController::toggleFile(int row, bool on)
{
    const FolderSearchFile* file = fileAt(row);
    if (!file) return;
    const QString url = standardizedPath(file->url);
    // A blocked file's selection is never changed, but the row still repaints, so a tick forced on
    // snaps back to off.
    if (!blockedOpenURLs_.contains(url)) {
        if (on) selectedURLs_.insert(url);
        else selectedURLs_.remove(url);
        // Apply follows whether any file remains selected.
        applyButton_->setEnabled(!selectedURLs_.isEmpty());
    }
    model_->rowChanged(row);
}

}  // namespace korimado
