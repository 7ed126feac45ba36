/*
 * Checks SettingsArchiveTransfer's import and export jobs and SettingsArchiveStore's sweep of
 * leftover writes, using a fixture whose theme store, resource store and base archive store all
 * live under one temporary folder. Each job takes a Control: cancel() returns true while the job
 * can still stop and false once it has finished, and a job cancelled in time leaves disk as it
 * was. A finished import writes the archive's theme both into the base archive and into the themes
 * folder; a finished export replaces the destination package whole. The sweep test plants a killed
 * import's tree, a locked running one and an unrelated hidden file, then checks which survive.
 */
#include "ArchiveTestSupport.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/UserDefaults.h"
#include "preferences/archive/SettingsArchiveTransfer.h"
#include "preferences/archive/SettingsResourceStore.h"
#include "settings/EditorSettingsSnapshot.h"
#include "theme/EditorThemeStore.h"
#include "theme/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace korimado;
using Control = SettingsArchiveTransfer::Control;

namespace {

class SettingsArchiveTransferTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Members are initialized in declaration order, so themes must come before resources, which is
    // given it.
    EditorThemeStore themes{std::nullopt, dir.file(QStringLiteral("Themes"))};
    SettingsResourceStore resources{dir.file(QStringLiteral("Syntaxes")), dir.file(QStringLiteral("Replacements")), themes};
    // The base archive lives under Base/, which the fixture does not create.
    SettingsArchiveStore store{dir.file(QStringLiteral("Base/ImportedBase.cotsettings"))};
    UserDefaults defaults;

    QString archiveWithATheme()
    {
        const QString path = test::writePackage(dir, QStringLiteral("In.cotsettings"));
        // The package carries one theme, Hand, so imports have something to install and activate.
        dir.write(QStringLiteral("In.cotsettings/Themes/Hand.cottheme"), test::themeBytes(QStringLiteral("Hand")));
        return path;
    }
};

}  // namespace

// A job cancelled before it commits changes nothing; once it has begun to replace what is on
// disk it goes to its end and the cancel says it came too late.
TEST_F(SettingsArchiveTransferTest, ImportCancelledBeforeItsCommitChangesNothing)
{
    const QString archive = archiveWithATheme();
    Control cancelled;
    // Cancelled before the job begins, cancel returns true and the import reports cancelled with
    // no error.
    EXPECT_TRUE(cancelled.cancel());
    SettingsArchiveTransfer::ImportResult result =
        SettingsArchiveTransfer::importArchive(archive, store, resources, themes, cancelled);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.baseArchivePath()));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Themes/Hand.cottheme"))));
    // No entry, hidden ones included, is left in Base: no temporary tree of the cancelled import
    // remains, and an absent folder lists empty too.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("Base"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());

    Control control;
    result = SettingsArchiveTransfer::importArchive(archive, store, resources, themes, control);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.error.isEmpty());
    // After the job has finished, cancel returns false: it came too late.
    EXPECT_FALSE(control.cancel());
    // Activated resources are listed by their path inside the archive.
    EXPECT_EQ(result.activation.activated, QStringList{QStringLiteral("Themes/Hand.cottheme")});
    EXPECT_TRUE(result.themeNames.contains(QStringLiteral("Hand")));
    EXPECT_TRUE(QFileInfo::exists(store.baseArchivePath() + QStringLiteral("/Themes/Hand.cottheme")));

    Control third;
    result = SettingsArchiveTransfer::importArchive(dir.file(QStringLiteral("missing.cotsettings")), store, resources,
                                                    themes, third);
    EXPECT_FALSE(result.cancelled);
    // A missing package is not a cancel: it fails with the same notPackage message a plain read
    // gives.
    EXPECT_EQ(result.error, QStringLiteral("設定アーカイブは.cotsettings形式のフォルダではありません。"));
}

TEST_F(SettingsArchiveTransferTest, ExportOverTheBaseOrCancelledLeavingTheDestination)
{
    Control importing;
    SettingsArchiveTransfer::importArchive(archiveWithATheme(), store, resources, themes, importing);
    const QString destination = test::writePackage(dir, QStringLiteral("Out.cotsettings"));
    // A file only the user placed in the destination: kept by a cancelled export, gone after a
    // finished one.
    dir.write(QStringLiteral("Out.cotsettings/mine.txt"), "mine");
    const EditorSettingsSnapshot settings(defaults);

    Control cancelled;
    cancelled.cancel();
    SettingsArchiveTransfer::ExportResult result = SettingsArchiveTransfer::exportArchive(
        destination, store, settings, QStringLiteral("Monospace"), cancelled);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/mine.txt")));

    Control control;
    result = SettingsArchiveTransfer::exportArchive(destination, store, settings, QStringLiteral("Monospace"), control);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/mine.txt")));
    EXPECT_EQ(test::readFile(destination + QStringLiteral("/Themes/Hand.cottheme")), test::themeBytes(QStringLiteral("Hand")));
    // No entry whose name contains .korimado is left beside the destination after the export.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral(".korimado")),
              QStringList());
}

// An import killed while writing the base leaves its hidden tree; the sweep made at start takes
// it, and passes by the tree of a write still running (held locked) and anything not of ours.
TEST_F(SettingsArchiveTransferTest, TheSweepAtStartRemovesTheTreeOfAKilledImportOnly)
{
    const QFileInfo base(store.baseArchivePath());
    // Planted trees use the same prefix the store builds from the base's file name, so they look
    // like its own writes.
    const QString prefix = temporaryFileNamePrefix(base.fileName());
    const QString stale = QStringLiteral("Base/") + prefix + QStringLiteral("new-k1lled");
    const QString running = QStringLiteral("Base/") + prefix + QStringLiteral("new-runn1ng");
    // Fifty files make the removal of the stale tree recurse through a filled folder.
    for (int i = 0; i < 50; ++i) dir.write(stale + QStringLiteral("/Themes/t%1.cottheme").arg(i), "{}");
    dir.write(running + QStringLiteral("/Info.plist"), "x");
    // A hidden name without that prefix: not a tree write of this store, so the sweep must pass it
    // by.
    dir.write(QStringLiteral("Base/.korimado-mine"), "not a tree write");
    dir.write(QStringLiteral("Base/ImportedBase.cotsettings/Info.plist"), "kept");
    // An exclusive non-blocking flock on the folder stands in for a write still in progress; the
    // sweep must skip it, and the lock is let go when the descriptor closes after the sweep.
    const int held = ::open(QFile::encodeName(dir.file(running)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    store.removeStaleWrites();
    ::close(held);
    EXPECT_FALSE(QFileInfo::exists(dir.file(stale)));
    EXPECT_TRUE(QFileInfo::exists(dir.file(running + QStringLiteral("/Info.plist"))));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Base/.korimado-mine"))));
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("Base/ImportedBase.cotsettings/Info.plist"))), "kept");
    // No base folder yet: nothing to do, nothing made.
    SettingsArchiveStore(dir.file(QStringLiteral("None/ImportedBase.cotsettings"))).removeStaleWrites();
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("None"))));
}
