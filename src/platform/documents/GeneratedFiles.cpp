#include "platform/documents/GeneratedFiles.h"

#include "platform/foundation/FilePath.h"

#include <sys/vfs.h>

namespace korimado {

namespace {

// Magic numbers of <linux/magic.h>, spelled here so that no kernel header is needed.
constexpr unsigned long generatedFileSystems[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x62656570,  // configfs
    0xcafe4a11,  // bpf
    0xde5e81e4,  // efivarfs
    0x6e736673,  // nsfs
};

bool isGeneratedType(const QString& path)
{
    struct statfs info {};
    if (::statfs(encodedFileName(path).constData(), &info) != 0) return false;
    for (const unsigned long magic : generatedFileSystems) {
        if (static_cast<unsigned long>(info.f_type) == magic) return true;
    }
    return false;
}

}  // namespace

bool GeneratedFiles::isOnGeneratedFileSystem(const QString& path)
{
    const QString clean = standardizedPath(path);
    if (clean.isEmpty()) return false;
    if (isGeneratedType(clean)) return true;
    const qsizetype slash = clean.lastIndexOf(u'/');
    return slash >= 0 && isGeneratedType(slash == 0 ? QStringLiteral("/") : clean.left(slash));
}

bool GeneratedFiles::isGenerated(const QString& path, qint64 statedSize, qint64 bytesRead)
{
    return (statedSize == 0 && bytesRead > 0) || isOnGeneratedFileSystem(path);
}

}  // namespace korimado
