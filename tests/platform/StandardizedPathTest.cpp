/*
 * Checks standardizedPath against QDir::cleanPath over absolute paths of many shapes, then
 * relative and empty input.
 */
#include "platform/foundation/FilePath.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace korimado;

// Clean paths are passed through untouched; every other form still comes out as cleaning gives it.
TEST(StandardizedPath, AgreesWithCleaningOnEveryForm)
{
    const QString forms[] = {
        "/",          "/a",        "/a/b.txt",   "/a/.b",      "/a/..b",     "/a/...",    "/a/b.",
        "//a",        "/a//b",     "/a/",        "/a/./b",     "/a/.",       "/a/../b",   "/a/..",
        "/..",        "/.",        "/a/b/../../c", "/ファイル/名前", "/a/.../b", "/a/b..",  "/a/.x/..y",
    };
    // Each form that disagrees prints itself with the failure.
    for (const QString& path : forms) EXPECT_EQ(standardizedPath(path), QDir::cleanPath(path)) << path.toStdString();
}

TEST(StandardizedPath, RelativeAndEmptyPaths)
{
    EXPECT_EQ(standardizedPath(QString()), QString());
    // A relative path comes back absolute, so only its leading slash and cleaned tail are checked,
    // not the prefix before it.
    const QString relative = standardizedPath(QStringLiteral("a/./b"));
    EXPECT_TRUE(relative.startsWith(u'/'));
    EXPECT_TRUE(relative.endsWith(QStringLiteral("/a/b")));
}
