/*
 * Tests how resources from a settings archive are activated into live folders, and how import
 * results and the stored base archive are reported and saved. A fixture builds a
 * SettingsResourceStore over a temporary directory and a theme store, then passes it in-memory
 * FileWrapper trees through activate. Each test then reads the returned summary: installed paths
 * in activated, and one reason per refused path in rejected. Later tests check that
 * SettingsArchiveImportSummary folds an activation summary into its lists and display text. They
 * also check that SettingsArchiveStore replaces its base archive whole, or refuses it and leaves
 * the previous one in place.
 */
#include "ArchiveTestSupport.h"

#include "preferences/archive/SettingsArchiveImportSummary.h"
#include "preferences/archive/SettingsArchiveStore.h"
#include "preferences/archive/SettingsResourceStore.h"
#include "theme/EditorThemeStore.h"
#include "theme/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace korimado;

namespace {

// Wraps raw bytes as a regular-file node for building in-memory archive trees.
FileWrapper file(const QByteArray& bytes)
{
    return FileWrapper::regularFile(bytes);
}

// Builds a directory node from name and child pairs in the order given; an empty list gives an
// empty folder.
FileWrapper folder(std::initializer_list<std::pair<const char*, FileWrapper>> children)
{
    FileWrapper result = FileWrapper::directory();
    for (const auto& [name, child] : children) result.addFileWrapper(QString::fromUtf8(name), child);
    return result;
}

QByteArray theme(const QString& name)
{
    return test::themeBytes(name);
}

// A minimal replacement definition with one rule and zero option flags; the store accepts it, and
// one test compares the installed copy byte for byte with it.
const QByteArray kRules =
    "{\"replacements\":[{\"findString\":\"a\",\"replacementString\":\"b\"}],"
    "\"settings\":{\"textualOptions\":0,\"regexOptions\":0}}";

// The extra entries are added first and Info.json last, so a caller can pair a bad Info.json or
// bad extra files with an otherwise valid package.
FileWrapper syntax(const QByteArray& info, std::initializer_list<std::pair<const char*, FileWrapper>> more = {})
{
    FileWrapper package = folder(more);
    package.addFileWrapper(QStringLiteral("Info.json"), file(info));
    return package;
}

// Each test gets a fresh temporary directory, with syntax packages, replacement files and user
// themes in separate folders under it.
class ResourceStoreTest : public ::testing::Test {
protected:
    // Uses valid info and empty defaults so that only resource handling decides the outcome.
    SettingsResourceActivationSummary activate(const SettingsArchive::Resources& resources)
    {
        return store.activate(SettingsArchive(test::validInfo(), {}, resources));
    }
    // The reason a single syntax package is refused with, or empty when installed.
    QString syntaxReason(const FileWrapper& package, const char* name = "Go.cotsyntax")
    {
        const auto summary = activate({{QStringLiteral("Syntaxes"), folder({{name, package}})}});
        // Looked up by the full archive path, Syntaxes/ plus the name as given, so a rejection
        // filed under any other key also reads as empty here.
        return summary.rejected.value(QStringLiteral("Syntaxes/") + QString::fromLatin1(name));
    }

    // Declared before the stores, whose paths point inside it; themes is declared before store,
    // which is built from it.
    test::TempDir dir;
    EditorThemeStore themes{std::nullopt, dir.file(QStringLiteral("Themes"))};
    SettingsResourceStore store{dir.file(QStringLiteral("Syntaxes")), dir.file(QStringLiteral("Replacements")), themes};
};

// Expected reason for an archive path that could not be read; for Info.json fields, the dotted
// field path follows after a space.
QString unreadable(const QString& path)
{
    return QStringLiteral("設定アーカイブの「") + path + QStringLiteral("」を読み取れません。");
}

}  // namespace

// Top-level folders of every kind: an unknown folder is ignored, Themes entries are filtered by
// extension, and a file where a folder belongs is refused under its top-level name.
TEST_F(ResourceStoreTest, FoldersAndThemes)
{
    // An unrecognised top-level folder neither activates nor rejects anything, so the summary
    // equals a default-constructed one.
    EXPECT_EQ(activate({{QStringLiteral("notes"), folder({{"a.txt", file("a")}})}}), SettingsResourceActivationSummary());

    // Dark is already installed, so the import below shows that a theme with an existing name is
    // still activated.
    themes.installTheme(theme(QStringLiteral("Dark")), std::nullopt, false);
    const auto summary = activate({
        {QStringLiteral("Themes"), folder({{"readme.txt", file("x")}, {"Dark.COTTHEME", file(theme(QStringLiteral("Dark")))},
                                           {"Bad.cottheme", file("{")}, {"Folder.cottheme", folder({})},
                                           {"Unnamed.cottheme", file(theme(QString()))}})},
        {QStringLiteral("Replacements"), file("not a folder")},
    });
    // Dark.COTTHEME passes, so the extension check ignores case; Unnamed is activated although its
    // theme carries an empty name.
    EXPECT_EQ(summary.activated, (QStringList{QStringLiteral("Themes/Dark.COTTHEME"), QStringLiteral("Themes/Unnamed.cottheme")}));
    EXPECT_EQ(summary.rejected.value(QStringLiteral("Themes/readme.txt")), QStringLiteral(".cotthemeファイルではありません"));
    EXPECT_EQ(summary.rejected.value(QStringLiteral("Themes/Folder.cottheme")), QStringLiteral(".cotthemeファイルではありません"));
    // Only checked for being non-empty, so the wording of the parse failure is left open.
    EXPECT_FALSE(summary.rejected.value(QStringLiteral("Themes/Bad.cottheme")).isEmpty());
    EXPECT_EQ(summary.rejected.value(QStringLiteral("Replacements")), QStringLiteral("フォルダではありません"));
    // The theme with an empty name becomes available under its file's base name.
    EXPECT_TRUE(themes.availableThemeNames().contains(QStringLiteral("Unnamed")));

    // "Themes" as a file is one rejection; the other folders are still handled.
    const auto second = activate({{QStringLiteral("Themes"), file("x")},
                                  {QStringLiteral("Replacements"), folder({{"r.cotrpl", file(kRules)}})}});
    // Only the top-level name is rejected; no entry under it appears.
    EXPECT_EQ(second.rejected.value(QStringLiteral("Themes")), QStringLiteral("フォルダではありません"));
    EXPECT_EQ(second.activated, QStringList{QStringLiteral("Replacements/r.cotrpl")});
}

// Each case installs one package, named Go.cotsyntax unless another name is given, and compares
// its single reason with the path expected to fail.
TEST_F(ResourceStoreTest, SyntaxPackageChecks)
{
    // A well-formed Info.json whose fileMap lists one extension, used where the case targets
    // another file of the package.
    const QByteArray info = "{\"fileMap\":{\"extensions\":[\"go\"]}}";
    // A missing Info.json, an empty package, a package that is a file, an Info.json that is a
    // folder and a top-level JSON array all give the same reason naming Info.json.
    EXPECT_EQ(syntaxReason(folder({{"Other.json", file("{}")}})), unreadable(QStringLiteral("Go.cotsyntax/Info.json")));
    EXPECT_EQ(syntaxReason(folder({})), unreadable(QStringLiteral("Go.cotsyntax/Info.json")));
    EXPECT_EQ(syntaxReason(file(info)), unreadable(QStringLiteral("Go.cotsyntax/Info.json")));
    EXPECT_EQ(syntaxReason(folder({{"Info.json", folder({})}})), unreadable(QStringLiteral("Go.cotsyntax/Info.json")));
    EXPECT_EQ(syntaxReason(syntax("[]")), unreadable(QStringLiteral("Go.cotsyntax/Info.json")));
    // Field errors add the dotted field path: a fileMap that is not an object, an extension that
    // is not a string, and interpreters given as a string instead of a list.
    EXPECT_EQ(syntaxReason(syntax("{\"fileMap\":[]}")), unreadable(QStringLiteral("Go.cotsyntax/Info.json fileMap")));
    EXPECT_EQ(syntaxReason(syntax("{\"fileMap\":{\"extensions\":[1]}}")),
              unreadable(QStringLiteral("Go.cotsyntax/Info.json fileMap.extensions")));
    EXPECT_EQ(syntaxReason(syntax("{\"fileMap\":{\"interpreters\":\"go\"}}")),
              unreadable(QStringLiteral("Go.cotsyntax/Info.json fileMap.interpreters")));
    // The package extension is checked as well, so a valid package under another extension gets
    // the package reason instead of the unreadable one.
    EXPECT_EQ(syntaxReason(syntax(info), "Go.syntax"), QStringLiteral(".cotsyntaxパッケージではありません"));

    // Expressions compile only where they are marked as such.
    const QByteArray unbalanced = "{\"keywords\":[{\"begin\":\"(a\",\"regularExpression\":%1}]}";
    // With regularExpression true the unbalanced pattern must compile and fails; with false it is
    // taken as plain text and the package installs.
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Highlights.json", file(QByteArray(unbalanced).replace("%1", "true"))}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/Regex/Highlights.json")));
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Highlights.json", file(QByteArray(unbalanced).replace("%1", "false"))}})}})),
              QString());
    // A keyword entry without begin fails, and a bad end pattern fails even under a key other than
    // keywords.
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Highlights.json", file("{\"keywords\":[{}]}")}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/Regex/Highlights.json")));
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Highlights.json",
                                                            file("{\"k\":[{\"begin\":\"a\",\"end\":\"[\",\"regularExpression\":true}]}")}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/Regex/Highlights.json")));
    // An outline entry with a pattern but no template fails, and so does one whose pattern does
    // not compile.
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Outlines.json", file("[{\"pattern\":\"func\"}]")}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/Regex/Outlines.json")));
    EXPECT_EQ(syntaxReason(syntax(info, {{"Regex", folder({{"Outlines.json", file("[{\"pattern\":\"(\",\"template\":\"$0\"}]")}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/Regex/Outlines.json")));
    // A completion list holding an empty object fails, while an empty list is accepted.
    EXPECT_EQ(syntaxReason(syntax(info, {{"Completion.json", file("[{}]")}})), unreadable(QStringLiteral("Go.cotsyntax/Completion.json")));
    EXPECT_EQ(syntaxReason(syntax(info, {{"Completion.json", file("[]")}})), QString());
    // A stray JSON file anywhere in the package is read; other files are not.
    EXPECT_EQ(syntaxReason(syntax(info, {{"docs", folder({{"deep", folder({{"notes.JSON", file("{")}})}})}})),
              unreadable(QStringLiteral("Go.cotsyntax/docs/deep/notes.JSON")));
    // The text file is skipped despite its unparsable content, and a file named Regex is ignored
    // rather than read as a folder.
    EXPECT_EQ(syntaxReason(syntax(info, {{"docs", folder({{"notes.txt", file("{")}})}, {"Regex", file("x")}})), QString());
}

TEST_F(ResourceStoreTest, PackagesReplaceWholeInAscendingOrderAndLinksAreNotFollowed)
{
    const QByteArray info = "{}";
    const QString installed = dir.file(QStringLiteral("Syntaxes/Go.cotsyntax"));
    // An older Go install holds a file the archive lacks, so its absence afterwards shows the
    // package is replaced as a whole, not merged.
    dir.write(QStringLiteral("Syntaxes/Go.cotsyntax/Old.json"), "{}");
    // A link where a package goes is replaced, and what it leads to is left alone.
    dir.write(QStringLiteral("outside/keep.txt"), "keep");
    // Rust.cotsyntax is made a symbolic link to outside, so any write through the link would show
    // up next to keep.txt.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")), dir.file(QStringLiteral("Syntaxes/Rust.cotsyntax"))));
    const auto summary = activate({{QStringLiteral("Syntaxes"),
                                    folder({{"Rust.cotsyntax", syntax(info)}, {"Go.cotsyntax", syntax(info, {{"New.json", file("[]")}})}})}});
    // Rust comes first in the archive but Go first in activated, so packages are handled in
    // ascending name order.
    EXPECT_EQ(summary.activated, (QStringList{QStringLiteral("Syntaxes/Go.cotsyntax"), QStringLiteral("Syntaxes/Rust.cotsyntax")}));
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("/Old.json")));
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/New.json")));
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("Syntaxes/Rust.cotsyntax"))).isSymLink());
    // outside still holds only keep.txt, so nothing from the Rust package went through the link.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("outside"))).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(ResourceStoreTest, ReplacementDefinitions)
{
    // One valid file, one that parses as JSON but lacks rules, a folder and a wrong extension.
    const auto summary = activate({{QStringLiteral("Replacements"),
                                    folder({{"good.cotrpl", file(kRules)}, {"bad.cotrpl", file("{}")},
                                            {"dir.cotrpl", folder({})}, {"notes.txt", file("x")}})}});
    EXPECT_EQ(summary.activated, QStringList{QStringLiteral("Replacements/good.cotrpl")});
    // The accepted file is copied as is, with no reformatting.
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("Replacements/good.cotrpl"))), kRules);
    // Only the start of the reason is fixed; whatever follows it is not checked.
    EXPECT_TRUE(summary.rejected.value(QStringLiteral("Replacements/bad.cotrpl")).startsWith(QStringLiteral(".cotrpl置換定義を読み込めません。")));
    EXPECT_EQ(summary.rejected.value(QStringLiteral("Replacements/dir.cotrpl")), QStringLiteral(".cotrplファイルではありません"));
    EXPECT_EQ(summary.rejected.value(QStringLiteral("Replacements/notes.txt")), QStringLiteral(".cotrplファイルではありません"));

    // A folder that cannot be made is a reason, not a stop.
    dir.write(QStringLiteral("blocked"), "a file");
    // blocked is a regular file, so the replacements folder under it cannot be created, and
    // activate must still return a summary.
    SettingsResourceStore blocked(dir.file(QStringLiteral("Syntaxes")), dir.file(QStringLiteral("blocked/Replacements")), themes);
    const auto failed = blocked.activate(SettingsArchive(test::validInfo(), {},
                                                         {{QStringLiteral("Replacements"), folder({{"good.cotrpl", file(kRules)}})}}));
    EXPECT_TRUE(failed.activated.isEmpty());
    EXPECT_FALSE(failed.rejected.value(QStringLiteral("Replacements/good.cotrpl")).isEmpty());
}

// An import summary drops preserved paths covered by an activation only at whole path components,
// and lays out its sections in a fixed text.
TEST(ImportSummary, IncludingByWholeComponentsAndDisplayText)
{
    SettingsArchiveImportSummary summary;
    // An empty summary still prints the applied-settings line rather than nothing.
    EXPECT_EQ(summary.displayText(), QStringLiteral("適用した設定：なし"));

    // The Go.cotsyntax files are covered by the activated package and Dark.cottheme by its
    // rejection; Go2.cotsyntax shares the Go prefix only as text and must stay.
    summary.preservedResources = {QStringLiteral("Syntaxes/Go.cotsyntax/Info.json"),
                                  QStringLiteral("Syntaxes/Go.cotsyntax/Regex/Highlights.json"),
                                  QStringLiteral("Themes/Dark.cottheme"), QStringLiteral("notes/a.txt"),
                                  QStringLiteral("Syntaxes/Go2.cotsyntax/Info.json")};
    SettingsResourceActivationSummary activation;
    activation.activated = {QStringLiteral("Syntaxes/Go.cotsyntax")};
    activation.rejected.insert(QStringLiteral("Themes/Dark.cottheme"), QStringLiteral("壊れています"));
    // Syntaxes/Go must not cover Syntaxes/Go2.cotsyntax, since Go is not a whole component of that
    // path.
    activation.rejected.insert(QStringLiteral("Syntaxes/Go"), QStringLiteral("名前"));
    const SettingsArchiveImportSummary merged = summary.including(activation);
    // Surviving preserved paths keep their original order.
    EXPECT_EQ(merged.preservedResources,
              (QStringList{QStringLiteral("notes/a.txt"), QStringLiteral("Syntaxes/Go2.cotsyntax/Info.json")}));
    EXPECT_EQ(merged.activatedResources, QStringList{QStringLiteral("Syntaxes/Go.cotsyntax")});
    // Rejections appear in path order, Syntaxes/Go before Themes/Dark.cottheme although inserted
    // after it, each followed by its reason in full-width parentheses.
    EXPECT_EQ(merged.rejectedResources,
              (QStringList{QStringLiteral("Syntaxes/Go（名前）"), QStringLiteral("Themes/Dark.cottheme（壊れています）")}));

    SettingsArchiveImportSummary full = merged;
    full.appliedKeys = {QStringLiteral("タブ幅"), QStringLiteral("テーマ")};
    full.unsupportedKeys = {QStringLiteral("lineHeight")};
    full.unrecognizedKeys = {QStringLiteral("mine")};
    full.warnings = {QStringLiteral("tabWidth（対応範囲外です）")};
    // Sections come in a fixed order, separated by a blank line, with items joined by the
    // ideographic comma.
    EXPECT_EQ(full.displayText(),
              QStringLiteral("適用した設定：タブ幅、テーマ\n\n"
                             "Korimadoに対応項目がない設定（保持のみ）：lineHeight\n\n"
                             "形式に未登録の設定（保持のみ）：mine\n\n"
                             "有効化したファイル：Syntaxes/Go.cotsyntax\n\n"
                             "不正なため有効化しなかったファイル（アーカイブには保持）：Syntaxes/Go（名前）、Themes/Dark.cottheme（壊れています）\n\n"
                             "適用せず保持したファイル：notes/a.txt、Syntaxes/Go2.cotsyntax/Info.json\n\n"
                             "読み込まなかった値：tabWidth（対応範囲外です）"));
}

// saveBase replaces the stored archive whole rather than merging resources, and raises an archive
// error when its folder cannot be made.
TEST(ImportSummary, BaseStoreReplacesTheBaseWhole)
{
    test::TempDir dir;
    const SettingsArchiveStore store(dir.file(QStringLiteral("Korimado/Settings/ImportedBase.cotsettings")));
    SettingsArchive::Resources first{{QStringLiteral("first.txt"), FileWrapper::regularFile("1")}};
    store.saveBase(SettingsArchive(test::validInfo(), {}, first));
    store.saveBase(SettingsArchive(test::validInfo(), {}, {{QStringLiteral("second.txt"), FileWrapper::regularFile("2")}}));
    // Only second.txt reads back, so the first save's resources did not survive.
    const SettingsArchive base = SettingsArchive::read(store.baseArchivePath());
    EXPECT_EQ(base.resources().keys(), QStringList{QStringLiteral("second.txt")});

    // A file named blocked makes the base's parent folder impossible to create.
    dir.write(QStringLiteral("blocked"), "file");
    const SettingsArchiveStore blocked(dir.file(QStringLiteral("blocked/Settings/ImportedBase.cotsettings")));
    const auto error = test::archiveError([&] { blocked.saveBase(base); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().startsWith(QStringLiteral("設定アーカイブを保存できませんでした。")));
    // A default-constructed store ends its path with the same relative settings file name.
    EXPECT_TRUE(SettingsArchiveStore().baseArchivePath().endsWith(QStringLiteral("/Korimado/Settings/ImportedBase.cotsettings")));
}

// A binary list carries dates that the XML the base is stored in cannot: such an archive is
// refused when its base is stored, and the base before it stays readable for the next export.
TEST(ImportSummary, BaseStoreRefusesDatesItCouldNotReadBack)
{
    test::TempDir dir;
    const SettingsArchiveStore store(dir.file(QStringLiteral("Settings/ImportedBase.cotsettings")));
    // This base must stay readable and unchanged after every refused save below.
    store.saveBase(SettingsArchive(test::validInfo(), {}, {{QStringLiteral("kept.txt"), FileWrapper::regularFile("1")}}));

    // n alternates the date between the info list, under date, and the defaults list, under
    // lastUsed. It is incremented while the name is built, so the checks below see the flipped
    // parity: with n at 0 the date goes into info, n becomes 1, and the checks expect Info.plist
    // and date.
    int n = 0;
    for (const double seconds : {3e11, -7e10, std::nan("")}) {
        PropertyList::Dictionary info = test::validInfo();
        PropertyList::Dictionary defaults;
        (n % 2 ? defaults : info).insert(QString::fromLatin1(n % 2 ? "lastUsed" : "date"), PropertyList::Date{seconds});
        const QString name = QStringLiteral("odd%1.cotsettings").arg(n++);
        // Both lists are written in binary form, which can carry the date.
        test::writePackage(dir, name, PropertyList::binaryData(defaults), PropertyList::binaryData(info));
        // Refused as it is read, by list and key, before the stored base is touched.
        const auto error = test::archiveError([&] { store.saveBase(SettingsArchive::read(dir.file(name))); });
        // Streaming seconds names the value that failed.
        ASSERT_TRUE(error) << seconds;
        EXPECT_EQ(error->kind(), SettingsArchiveError::Kind::unwritableValue) << seconds;
        EXPECT_EQ(error->detail(), QString::fromLatin1(n % 2 ? "Info.plist" : "Defaults.plist")) << seconds;
        EXPECT_EQ(error->key(), QString::fromLatin1(n % 2 ? "date" : "lastUsed")) << seconds;
        // The earlier base still reads back with kept.txt only.
        EXPECT_EQ(SettingsArchive::read(store.baseArchivePath()).resources().keys(), QStringList{QStringLiteral("kept.txt")});
    }
}
