/*
 * Keeps the base archive at one path, chosen at construction: under the application support
 * folder, or under the temporary folder when that path is empty. saveBase makes the parent folders
 * and then lets the archive write itself there; removeStaleWrites clears leftover temporaries
 * named after that file.
 */
#include "preferences/archive/SettingsArchiveStore.h"

#include "platform/documents/FileIO.h"
#include "platform/documents/StaleTemporaries.h"
#include "platform/foundation/Bundle.h"
#include "preferences/archive/SettingsArchive.h"
#include "preferences/archive/SettingsArchiveError.h"

#include <QDir>
#include <QFileInfo>

namespace korimado {

namespace {

QString defaultBasePath()
{
    QString support = Bundle::applicationSupportPath();
    if (support.isEmpty()) support = QDir::tempPath() + QLatin1Char('/') + Bundle::configuration().dataFolderName;
    return QDir::cleanPath(support + QStringLiteral("/Settings/ImportedBase.cotsettings"));
}

}  // namespace

SettingsArchiveStore::SettingsArchiveStore() : baseArchivePath_(defaultBasePath()) {}

void SettingsArchiveStore::saveBase(const SettingsArchive& archive, const FileWrapper::BeforeExchange& beforeExchange,
                                    const CancellationToken* cancel) const
{
    ErrorInfo error;
    // The archive's write needs the folder to exist, so a failure here becomes a "保存"
    // file-operation error.
    if (!createDirectories(QFileInfo(baseArchivePath_).path(), &error)) {
        throw SettingsArchiveError::fileOperation(QStringLiteral("保存"), error);
    }
    archive.write(baseArchivePath_, beforeExchange, cancel);
}

void SettingsArchiveStore::removeStaleWrites() const
{
    const QFileInfo base(baseArchivePath_);
    // Stale trees are found by the base file's name within its own folder.
    removeStaleTemporaries(base.path(), base.fileName());
}

}  // namespace korimado
