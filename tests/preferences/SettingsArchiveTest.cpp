/*
 * Checks how SettingsArchive reads and writes a settings package folder: what counts as a package,
 * how its two property lists and info record are parsed and checked, which entries anywhere in its
 * tree are refused as unsafe, and its limits on file count, bytes, list size and folder depth,
 * each probed at its edge and one past it. Failures are caught through test::archiveError, which
 * yields the SettingsArchiveError a call ended with or none; readError applies it to a read. The
 * write tests cover a round trip, replacement of the whole target, and a failing write that leaves
 * the previous package as it was.
 */
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korimado;
using test::archiveError;
using Kind = SettingsArchiveError::Kind;

namespace {

// A file of that size without writing its bytes (a hole reads as zeros).
void makeSparse(const QString& path, qint64 size)
{
    // QFile::open does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing an empty file with resize writes no data, so the limit tests near maximumByteCount
    // stay quick and small on disk.
    ASSERT_TRUE(file.resize(size));
}

std::optional<SettingsArchiveError> readError(const QString& path)
{
    // The archive read is discarded; callers look only at whether the read failed, and how.
    return archiveError([&] { SettingsArchive::read(path); });
}

}  // namespace

TEST(SettingsArchiveRead, PackageShapeAndMissingLists)
{
    test::TempDir dir;
    // The extension in capitals is still a package; a trailing slash changes nothing.
    const QString upper = test::writePackage(dir, QStringLiteral("x.COTSETTINGS"));
    // EXPECT_FALSE on the optional passes only when no error came back.
    EXPECT_FALSE(readError(upper));
    EXPECT_FALSE(readError(upper + QStringLiteral("/")));

    // A plain file, a folder with another extension and a path that does not exist all fail with
    // the same notPackage kind.
    EXPECT_EQ(readError(dir.write(QStringLiteral("file.cotsettings"), "plain"))->kind(), Kind::notPackage);
    EXPECT_EQ(readError(test::writePackage(dir, QStringLiteral("other.folder")))->kind(), Kind::notPackage);
    EXPECT_EQ(readError(dir.file(QStringLiteral("none.cotsettings")))->kind(), Kind::notPackage);
    EXPECT_EQ(readError(dir.file(QStringLiteral("none.cotsettings")))->localizedDescription(),
              QStringLiteral("設定アーカイブは.cotsettings形式のフォルダではありません。"));

    // Info.plist present, Defaults.plist absent: the message names the missing list.
    dir.write(QStringLiteral("noDefaults.cotsettings/Info.plist"), test::infoPlist());
    auto error = readError(dir.file(QStringLiteral("noDefaults.cotsettings")));
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("設定アーカイブに「Defaults.plist」がありません。"));

    dir.write(QStringLiteral("folderDefaults.cotsettings/Info.plist"), test::infoPlist());
    // A folder under the list's name is not accepted as the list; detail still names
    // Defaults.plist.
    QDir().mkpath(dir.file(QStringLiteral("folderDefaults.cotsettings/Defaults.plist")));
    EXPECT_EQ(readError(dir.file(QStringLiteral("folderDefaults.cotsettings")))->detail(), QStringLiteral("Defaults.plist"));

    QDir().mkpath(dir.file(QStringLiteral("empty.cotsettings")));
    // With neither list present, the error names Info.plist.
    EXPECT_EQ(readError(dir.file(QStringLiteral("empty.cotsettings")))->detail(), QStringLiteral("Info.plist"));

    // A link in place of a list is not a regular file.
    const QString linked = test::writePackage(dir, QStringLiteral("linked.cotsettings"));
    QFile::remove(linked + QStringLiteral("/Defaults.plist"));
    // The link points at Info.plist, a readable list, yet Defaults.plist is still reported as
    // missingFile.
    ASSERT_TRUE(QFile::link(linked + QStringLiteral("/Info.plist"), linked + QStringLiteral("/Defaults.plist")));
    EXPECT_EQ(readError(linked)->kind(), Kind::missingFile);

    // The package itself may be reached through a link.
    ASSERT_TRUE(QFile::link(upper, dir.file(QStringLiteral("alias.cotsettings"))));
    // Unlike the lists, the package folder itself may be a symbolic link.
    EXPECT_FALSE(readError(dir.file(QStringLiteral("alias.cotsettings"))));
}

TEST(SettingsArchiveRead, PropertyListsAndInfoRecord)
{
    test::TempDir dir;
    // The defaults list is valid; the info list is an array, not a dictionary, so Info.plist is
    // reported as unreadable.
    const QString arrayInfo = test::writePackage(dir, QStringLiteral("a.cotsettings"), test::defaultsPlist(),
                                                 "<plist><array/></plist>");
    EXPECT_EQ(readError(arrayInfo)->localizedDescription(), QStringLiteral("設定アーカイブの「Info.plist」を読み取れません。"));
    // An unclosed dict fails to parse, and detail names the list it came from.
    EXPECT_EQ(readError(test::writePackage(dir, QStringLiteral("b.cotsettings"), "<plist><dict>"))->detail(),
              QStringLiteral("Defaults.plist"));

    // Binary and old text lists are read as well as XML.
    PropertyList::Dictionary defaults;
    defaults.insert(QStringLiteral("tabWidth"), 4);
    // Defaults in binary form, info in the old text form: both parse, but the info date is the
    // string x, not a date, so the record check reports date as missing. Once a valid Info.plist
    // replaces it, the binary tabWidth reads back as 4.
    const QString binary = test::writePackage(dir, QStringLiteral("bin.cotsettings"), PropertyList::binaryData(defaults),
                                              "{ date = x; version = 7.1.2; }");
    EXPECT_EQ(readError(binary)->localizedDescription(), QStringLiteral("設定アーカイブのInfo.plistが正しくありません。dateがありません。"));
    dir.write(QStringLiteral("bin.cotsettings/Info.plist"), test::infoPlist());
    EXPECT_EQ(SettingsArchive::read(binary).defaults().value(QStringLiteral("tabWidth"))->integerValue(), 4);

    // A binary list can hold what the stored (XML) archive cannot: refused at the read, by list and key.
    defaults.insert(QStringLiteral("ref"), PropertyList::Uid{3});
    // The UID is refused at the read, with the list name and the key in the message.
    const QString withUid = test::writePackage(dir, QStringLiteral("uid.cotsettings"), PropertyList::binaryData(defaults));
    EXPECT_EQ(readError(withUid)->localizedDescription(),
              QStringLiteral("設定アーカイブの「Defaults.plist」にある「ref」の値は設定として保存できない種類のため、読み込めません。"));

    const QString versionReason = QStringLiteral("versionがセマンティックバージョンではありません。");
    // n keeps counting across both loops so every case gets its own package name.
    int n = 0;
    // Accepted: three numeric parts, a prerelease suffix, and full-width digits.
    for (const QString& good : {QStringLiteral("7.1.2"), QStringLiteral("7.1.2-beta.1"), QStringLiteral("７.１.２")}) {
        const QString path = test::writePackage(dir, QStringLiteral("good%1.cotsettings").arg(n++), test::defaultsPlist(),
                                                test::infoPlist(good));
        EXPECT_FALSE(readError(path)) << good.toStdString();
    }
    // Refused with the same reason: two parts, four parts, an empty part, a leading v, a plus
    // suffix and a leading minus.
    for (const QString& bad : {QStringLiteral("7.1"), QStringLiteral("7.1.2.3"), QStringLiteral("7..2"),
                               QStringLiteral("v7.1.2"), QStringLiteral("7.1.2+1"), QStringLiteral("-7.1.2")}) {
        const QString path = test::writePackage(dir, QStringLiteral("bad%1.cotsettings").arg(n++), test::defaultsPlist(),
                                                test::infoPlist(bad));
        auto error = readError(path);
        ASSERT_TRUE(error) << bad.toStdString();
        EXPECT_EQ(error->detail(), versionReason) << bad.toStdString();
    }
    // A date given as a string counts as missing, with the same detail as an absent one.
    const QString stringDate = test::writePackage(dir, QStringLiteral("date.cotsettings"), test::defaultsPlist(),
                                                  test::infoPlist(QStringLiteral("7.1.2"), "<string>2024-05-06</string>"));
    EXPECT_EQ(readError(stringDate)->detail(), QStringLiteral("dateがありません。"));
}

TEST(SettingsArchiveRead, UnsafeEntriesAnywhereInTheTree)
{
    test::TempDir dir;
    const QString base = test::writePackage(dir, QStringLiteral("p.cotsettings"));
    // Each check expects the unsafe-entry error to name the entry's own file name, not its path,
    // then removes the top-level entry that holds it and expects a clean read again, so every case
    // starts from a tree with no earlier bad entry.
    const auto expectUnsafe = [&](const QString& relative, const QString& name) {
        auto error = readError(base);
        ASSERT_TRUE(error) << relative.toStdString();
        EXPECT_EQ(error->kind(), Kind::unsafeEntry) << relative.toStdString();
        EXPECT_EQ(error->detail(), name);
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("設定アーカイブの「") + name + QStringLiteral("」は安全に読み込めません。"));
        // The top-level entry may be a folder or a file, so both removals are tried; whichever
        // does not fit does nothing.
        QDir(base + QLatin1Char('/') + relative.section(u'/', 0, 0)).removeRecursively();
        QFile::remove(base + QLatin1Char('/') + relative.section(u'/', 0, 0));
        ASSERT_FALSE(readError(base));
    };

    // A colon in a theme's name.
    dir.write(QStringLiteral("p.cotsettings/Themes/a:b.cottheme"), "x");
    expectUnsafe(QStringLiteral("Themes/a:b.cottheme"), QStringLiteral("a:b.cottheme"));
    // A line feed in a name two folders down.
    dir.write(QStringLiteral("p.cotsettings/Notes/deep/line\nfeed"), "x");
    expectUnsafe(QStringLiteral("Notes"), QStringLiteral("line\nfeed"));
    // A zero-width space inside a name.
    dir.write(QStringLiteral("p.cotsettings/Notes/zero\u200Bwidth"), "x");
    expectUnsafe(QStringLiteral("Notes"), QStringLiteral("zero\u200Bwidth"));
    // A leading byte-order mark is a format character too: were it dropped, the folder would pass
    // as "Themes", and a name that differs from its neighbour only by it would take its place.
    dir.write(QStringLiteral("p.cotsettings/\uFEFFThemes/a.cottheme"), "x");
    expectUnsafe(QStringLiteral("\uFEFFThemes"), QStringLiteral("\uFEFFThemes"));
    dir.write(QStringLiteral("p.cotsettings/Themes/a.cottheme"), "kept");
    dir.write(QStringLiteral("p.cotsettings/Themes/\uFEFFa.cottheme"), "lost");
    // Beside a.cottheme, a name differing only by a leading byte-order mark is refused, not taken
    // as the same theme.
    expectUnsafe(QStringLiteral("Themes"), QStringLiteral("\uFEFFa.cottheme"));

    QDir().mkpath(base + QStringLiteral("/Syntaxes/Go.cotsyntax/Regex"));
    // A symbolic link pointing outside the package, three folders down, is refused by its own
    // name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), base + QStringLiteral("/Syntaxes/Go.cotsyntax/Regex/evil.json")));
    expectUnsafe(QStringLiteral("Syntaxes"), QStringLiteral("evil.json"));

    QDir().mkpath(base + QStringLiteral("/Replacements/sub"));
    // Opening a FIFO for reading blocks until a writer appears, so the timer below bounds the
    // test: the pipe must be refused rather than waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(base + QStringLiteral("/Replacements/sub/pipe.cotrpl")).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    expectUnsafe(QStringLiteral("Replacements"), QStringLiteral("pipe.cotrpl"));
    EXPECT_LT(timer.elapsed(), 20'000);  // a read that waits for a writer never returns

    // A name that is not UTF-8 is not safe either.
    QDir().mkpath(base + QStringLiteral("/Raw"));
    // The byte 0xFF never occurs in UTF-8, and a QString path cannot carry it, so the file is made
    // with the raw open call.
    const QByteArray raw = QFile::encodeName(base) + "/Raw/bad\xff";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The error is taken first and the file unlinked before any ASSERT, so a failing check cannot
    // return and leave the name behind.
    auto error = readError(base);
    ::unlink(raw.constData());  // a name the folder's own removal could not spell
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::unsafeEntry);
}

TEST(SettingsArchiveRead, FileCountLimitAtItsEdge)
{
    test::TempDir dir;
    const QString base = test::writePackage(dir, QStringLiteral("many.cotsettings"));
    // Empty folders count nothing.
    QDir().mkpath(base + QStringLiteral("/Empty/Inner"));
    QDir().mkpath(base + QStringLiteral("/Files"));
    // Files alone reaches maximumFileCount and the read still passes, so the two lists are not
    // counted toward the limit.
    for (int i = 0; i < SettingsArchive::maximumFileCount; ++i) {
        QFile file(base + QStringLiteral("/Files/%1").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const SettingsArchive archive = SettingsArchive::read(base);
    // Even empty files each get their own wrapper.
    EXPECT_EQ(archive.resources().value(QStringLiteral("Files")).fileWrappers().size(), SettingsArchive::maximumFileCount);
    EXPECT_EQ(archive.resources().value(QStringLiteral("Empty")).paths(QStringLiteral("Empty")),
              QStringList{QStringLiteral("Empty/Inner/")});
    // One more file at the top level, one past the limit, fails.
    dir.write(QStringLiteral("many.cotsettings/one-more"), "");
    EXPECT_EQ(readError(base)->localizedDescription(), QStringLiteral("設定アーカイブの項目数または容量が上限を超えています。"));
}

TEST(SettingsArchiveRead, ByteLimitAtItsEdgeAndListsBoundedBeforeReading)
{
    test::TempDir dir;
    const QString base = test::writePackage(dir, QStringLiteral("big.cotsettings"));
    // A sparse file of maximumByteCount - 10 plus 10 bytes in b makes exactly the limit; the read
    // passes although the lists also hold bytes, so they are not in this count.
    makeSparse(base + QStringLiteral("/Blobs/a"), SettingsArchive::maximumByteCount - 10);
    dir.write(QStringLiteral("big.cotsettings/Blobs/b"), QByteArray(10, 'b'));
    {
        const SettingsArchive archive = SettingsArchive::read(base);
        EXPECT_EQ(archive.resources().value(QStringLiteral("Blobs")).child(QStringLiteral("b"))->regularFileContents(),
                  QByteArray(10, 'b'));
    }
    // One byte more, in c, passes the limit and fails as tooLarge.
    dir.write(QStringLiteral("big.cotsettings/Blobs/c"), "c");
    EXPECT_EQ(readError(base)->kind(), Kind::tooLarge);

    // A Defaults.plist of more than 32 MiB is refused by its size: were it read, it would be parsed whole.
    const QString huge = test::writePackage(dir, QStringLiteral("huge.cotsettings"));
    // One byte past maximumPropertyListSize is refused within a second, so the list is judged by
    // its size, not by parsing the zeros.
    makeSparse(huge + QStringLiteral("/Defaults.plist"), SettingsArchive::maximumPropertyListSize + 1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(readError(huge)->kind(), Kind::tooLarge);
    EXPECT_LT(timer.elapsed(), 1000);
    // At exactly the limit it is read, and fails as what it is.
    makeSparse(huge + QStringLiteral("/Defaults.plist"), SettingsArchive::maximumPropertyListSize);
    // At exactly the limit the list is parsed; a file of zeros is not a property list, so it fails
    // as invalidPropertyList.
    EXPECT_EQ(readError(huge)->kind(), Kind::invalidPropertyList);
    // Info.plist over its limit is refused as tooLarge too, while Defaults.plist still sits at the
    // limit.
    makeSparse(huge + QStringLiteral("/Info.plist"), SettingsArchive::maximumPropertyListSize + 1);
    EXPECT_EQ(readError(huge)->kind(), Kind::tooLarge);
}

TEST(SettingsArchiveRead, FoldersAreBoundedInDepth)
{
    test::TempDir dir;
    const QString base = test::writePackage(dir, QStringLiteral("deep.cotsettings"));
    QString path = base;
    // maximumFolderDepth nested d folders pass; one more fails with tooLarge, the same kind as the
    // size limits.
    for (int i = 0; i < SettingsArchive::maximumFolderDepth; ++i) path += QStringLiteral("/d");
    QDir().mkpath(path);
    EXPECT_FALSE(readError(base));
    QDir().mkpath(path + QStringLiteral("/d"));
    EXPECT_EQ(readError(base)->kind(), Kind::tooLarge);
}

TEST(SettingsArchiveWrite, WritesReadsBackAndReplacesWhole)
{
    test::TempDir dir;
    const QString source = test::writePackage(
        dir, QStringLiteral("in.cotsettings"),
        test::defaultsPlist("\t<key>lineHeight</key>\n\t<real>1.2</real>\n\t<key>tabWidth</key>\n\t<integer>4</integer>\n"));
    dir.write(QStringLiteral("in.cotsettings/Themes/Dark.cottheme"), "{\"bytes\": \"\\u00e9\"}\r\n");
    QDir().mkpath(dir.file(QStringLiteral("in.cotsettings/Empty")));
    const SettingsArchive archive = SettingsArchive::read(source);

    const QString target = dir.file(QStringLiteral("out.cotsettings"));
    // A stale file already in the target must be gone after the write, since the package is
    // replaced whole.
    dir.write(QStringLiteral("out.cotsettings/Stale/old.txt"), "old");
    archive.write(target);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Stale")));
    const SettingsArchive again = SettingsArchive::read(target);
    EXPECT_EQ(again.info(), archive.info());
    EXPECT_EQ(again.defaults(), archive.defaults());
    EXPECT_EQ(again.resources(), archive.resources());
    // lineHeight stays a real after the round trip, and the written Defaults.plist is XML.
    EXPECT_TRUE(again.defaults().value(QStringLiteral("lineHeight"))->isReal());
    EXPECT_TRUE(test::readFile(target + QStringLiteral("/Defaults.plist")).startsWith("<?xml"));

    // A write that fails before the exchange leaves the previous package as it was.
    const auto error = archiveError([&] {
        // The hook passed to write fills the ErrorInfo and returns false; its description is
        // appended to the archive's own message.
        SettingsArchive(test::validInfo(), {}, {}).write(target, [](ErrorInfo* e) {
            *e = ErrorInfo{QStringLiteral("test"), 5, QStringLiteral("入出力エラー。"), {}};
            return false;
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("設定アーカイブを書き出しできませんでした。入出力エラー。"));
    EXPECT_EQ(SettingsArchive::read(target).resources(), archive.resources());
}

TEST(SettingsArchiveWrite, ConstructorValidatesInfoAndDefaults)
{
    PropertyList::Dictionary info = test::validInfo();
    // Valid info with empty defaults and resources constructs without error.
    EXPECT_FALSE(archiveError([&] { SettingsArchive(info, {}, {}); }));
    PropertyList::Dictionary withUid;
    withUid.insert(QStringLiteral("u"), PropertyList::Uid{1});
    // The constructor already refuses a UID in defaults, with detail naming the list and key
    // naming the entry.
    EXPECT_EQ(archiveError([&] { SettingsArchive(info, withUid, {}); })->detail(), QStringLiteral("Defaults.plist"));
    EXPECT_EQ(archiveError([&] { SettingsArchive(info, withUid, {}); })->key(), QStringLiteral("u"));
    // Deep inside, the path to it.
    PropertyList::Dictionary nested;
    // The nested UID is reported by its whole path, joined with › and ending in the array index 1.
    nested.insert(QStringLiteral("colors"), PropertyList::Array{PropertyList("red"), PropertyList(PropertyList::Uid{2})});
    PropertyList::Dictionary outer;
    outer.insert(QStringLiteral("theme"), nested);
    EXPECT_EQ(archiveError([&] { SettingsArchive(test::validInfo(), outer, {}); })->localizedDescription(),
              QStringLiteral("設定アーカイブの「Defaults.plist」にある「theme › colors › 1」の値は設定として保存できない種類のため、読み込めません。"));
    // A two-part version fails as invalidInfo at construction.
    info.insert(QStringLiteral("version"), "7.1");
    EXPECT_EQ(archiveError([&] { SettingsArchive(info, {}, {}); })->kind(), Kind::invalidInfo);

    // Info keys that XML cannot carry fail, with the list and the key.
    PropertyList::Dictionary oddInfo = test::validInfo();
    // A UID in Info.plist fails by the time of the write, naming the list and key, and no package
    // is left at the target.
    oddInfo.insert(QStringLiteral("odd"), PropertyList::Uid{1});
    test::TempDir dir;
    EXPECT_EQ(archiveError([&] { SettingsArchive(oddInfo, {}, {}).write(dir.file(QStringLiteral("o.cotsettings"))); })
                  ->localizedDescription(),
              QStringLiteral("設定アーカイブの「Info.plist」にある「odd」の値は設定として保存できない種類のため、読み込めません。"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("o.cotsettings"))));
}
