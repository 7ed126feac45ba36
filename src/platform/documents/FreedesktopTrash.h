#pragma once

#include <QByteArray>

namespace korimado {

// Moves items into the freedesktop trash by their bytes, so that a name that is not UTF-8 goes
// there as itself: the home trash for items on the home's file system, else the trash at the top
// of the item's own file system.
class FreedesktopTrash {
public:
    FreedesktopTrash() = delete;

    // Returns 0, or the errno of what stopped it; nothing is left behind on failure.
    static int moveToTrash(const QByteArray& path);
};

}  // namespace korimado
