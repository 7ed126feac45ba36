/*
 * Presents the window controller's current rows as a flat four-column Qt table: an apply tick, the
 * file, its hit or replacement count, and a preview or first hit. The model keeps no rows of its
 * own. Every rowCount, data and flags call asks the window through fileAt, previewFileAt,
 * selectedURLs and blockedOpenURLs, so after changing that state the window must call reload for
 * the whole table or rowChanged for one row. Tick changes go back through toggleFile, and paths
 * are compared in standardizedPath form on both sides.
 */
#include "search/ui/FolderFindResultsModel.h"

#include "platform/foundation/FilePath.h"
#include "search/ui/FolderFindWindowController.h"

namespace korimado {

namespace {

// One table column: identifier is returned for Qt::UserRole in headerData, title is the header
// text, and width is the starting pixel width the window applies; the order of columns below is
// the column order.
struct ColumnInfo {
    const char* identifier;
    const char* title;
    int width;
};

const ColumnInfo columns[] = {
    {"apply", "対象", 55},
    {"file", "ファイル", 290},
    {"hits", "一致", 65},
    {"preview", "一致内容または変更プレビュー", 430},
};

// Takes the excerpt by value so replace edits the copy; each newline becomes " ↵ ", so "a\nb"
// shows as "a ↵ b" in the single-line cell.
QString oneLine(QString excerpt)
{
    return excerpt.replace(QChar(u'\n'), QStringLiteral(" ↵ "));
}

}  // namespace

// Parented to the window, whose destructor detaches this model from the table and deletes it
// before QWidget tears down the children.
FolderFindResultsModel::FolderFindResultsModel(FolderFindWindowController& window)
    : QAbstractTableModel(&window), window_(window)
{
}

QString FolderFindResultsModel::columnIdentifier(int column)
{
    return QString::fromLatin1(columns[column].identifier);
}

int FolderFindResultsModel::columnWidth(int column)
{
    return columns[column].width;
}

// Only the invisible root has rows; the window counts preview files in preview mode, else result
// files.
int FolderFindResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : window_.rowCount();
}

int FolderFindResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// Nothing happens between begin and end because the model holds no copy; views drop everything and
// query the window's new state.
void FolderFindResultsModel::reload()
{
    beginResetModel();
    endResetModel();
}

// Repaints every cell of the row, so the tick, the count and the preview prefix pick up a changed
// blocked or selected state.
void FolderFindResultsModel::rowChanged(int row)
{
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount_ - 1));
}

bool FolderFindResultsModel::isBlocked(int row) const
{
    const FolderSearchFile* file = window_.fileAt(row);
    // A row past the end has no file and is never blocked.
    return file && window_.blockedOpenURLs().contains(standardizedPath(file->url));
}

QVariant FolderFindResultsModel::data(const QModelIndex& index, int role) const
{
    const FolderSearchFile* file = window_.fileAt(index.row());
    // Rows past rowCount yield nothing for every role, which also keeps display and toolTip from
    // being reached with a null file.
    if (!file) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display(index.row(), column);
    case Qt::ToolTipRole:
        return toolTip(index.row(), column);
    case Qt::CheckStateRole:
        if (column != applyColumn) return {};
        // A blocked file shows unticked even while its path is still in selectedURLs.
        return !isBlocked(index.row()) && window_.selectedURLs().contains(standardizedPath(file->url)) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole:
        // Screen readers hear the file's relative path and the purpose of the tick instead of a
        // bare check box.
        if (column == applyColumn) return file->relativePath + QStringLiteral("を置換対象にする");
        return display(index.row(), column);
    default:
        return {};
    }
}

QVariant FolderFindResultsModel::display(int row, int column) const
{
    const FolderSearchFile* file = window_.fileAt(row);
    switch (column) {
    case fileColumn:
        return file->namesForDisplay();
    case hitsColumn:
        // In preview mode the count is the replacements the preview made, not the search hits.
        if (const FolderReplacementFile* changed = window_.previewFileAt(row)) {
            return QString::number(changed->replacementCount);
        }
        return QString::number(file->hits.size());
    case previewColumn:
        if (const FolderReplacementFile* changed = window_.previewFileAt(row)) {
            const QString prefix = isBlocked(row) ? QStringLiteral("開いているため対象外  ") : QString();
            return prefix + oneLine(changed->beforeExcerpt) + QStringLiteral("  →  ") + oneLine(changed->afterExcerpt);
        }
        if (file->hits.isEmpty()) return QString();
        {
            const FolderSearchHit& hit = file->hits.first();
            // A search row shows its first hit as "line行column列: excerpt", for example "12行3列: foo
            // bar".
            return QString::number(hit.line) + QStringLiteral("行") + QString::number(hit.column) + QStringLiteral("列: ")
                   + hit.excerpt;
        }
    default:
        return {};
    }
}

QVariant FolderFindResultsModel::toolTip(int row, int column) const
{
    const FolderSearchFile* file = window_.fileAt(row);
    switch (column) {
    case applyColumn:
        return isBlocked(row) ? QVariant(blockedToolTip) : QVariant();
    case fileColumn:
        // A file reached under several names lists all of them, one per line, resolved against the
        // result's root, or an empty root when there is no result.
        return file->otherNames.isEmpty() ? file->url : file->allURLs(window_.result() ? window_.result()->rootURL : QString()).join(u'\n');
    case previewColumn:
        if (const FolderReplacementFile* changed = window_.previewFileAt(row)) {
            return QStringLiteral("変更前:\n") + changed->beforeExcerpt + QStringLiteral("\n\n変更後:\n")
                   + changed->afterExcerpt;
        }
        return {};
    default:
        return {};
    }
}

bool FolderFindResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the tick column takes a check-state write; the window decides whether the selection
    // changes, and true is returned either way.
    if (role != Qt::CheckStateRole || index.column() != applyColumn || !window_.fileAt(index.row())) return false;
    window_.toggleFile(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags FolderFindResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == applyColumn) {
        // A blocked box is shown off and cannot be switched on.
        return isBlocked(index.row()) ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    }
    // Other columns are selectable so SelectRows can highlight the row, but they never become
    // editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant FolderFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections get nothing, which keeps the columns lookup
    // inside the table.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(columns[section].title);
    if (role == Qt::UserRole) return columnIdentifier(section);
    return {};
}

}  // namespace korimado
