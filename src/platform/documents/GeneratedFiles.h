#pragma once

#include <QString>

namespace korimado {

// Files whose contents the kernel makes as they are read (/proc, /sys and their kin): their size
// tells nothing of what a read gives, and no editor can save into them.
class GeneratedFiles {
public:
    GeneratedFiles() = delete;

    // The item at path, or the folder it would be made in, lies on such a file system.
    static bool isOnGeneratedFileSystem(const QString& path);
    // A read of a file gave bytes its size did not announce (a size of 0 gave something), or it
    // lies on such a file system.
    static bool isGenerated(const QString& path, qint64 statedSize, qint64 bytesRead);
};

}  // namespace korimado
