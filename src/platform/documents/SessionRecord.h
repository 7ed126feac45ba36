#pragma once

#include "platform/foundation/DefaultsValue.h"
#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace korimado {

// Where a window stood: its inside in screen coordinates, the frame it returns to when maximised
// or full screen.
struct SessionGeometry {
    enum class Shown { normal, maximized, fullScreen };
    QRect inside;
    Shown shown = Shown::normal;

    // Past any screen: a value this far out was never a window's.
    static constexpr int largest = 100000;
    // Whether inside could be a window on some screen.
    bool isPlausible() const;

    friend bool operator==(const SessionGeometry&, const SessionGeometry&) = default;
};

// One window kept for the next start.
struct SessionWindow {
    QString fileURL;       // the document's file or folder; empty for an untitled document
    QString autosaveName;  // its autosave's folder in the recovery folder, when it left unsaved text there
    DefaultsValue::Dictionary state;  // what the window keeps of itself
    bool selected = false;            // the tab its frame shows
    bool key = false;                 // the window the user worked in last
    // The same for every tab of a frame; none in a record of an older version, or where it was absurd.
    std::optional<SessionGeometry> geometry;

    friend bool operator==(const SessionWindow&, const SessionWindow&) = default;
};

// The windows open when the program last ended: frames back to front, each frame's tabs in order.
// Kept in one file in the data folder, replaced whole at each end.
struct SessionRecord {
    std::vector<std::vector<SessionWindow>> frames;

    bool isEmpty() const { return frames.empty(); }
    QByteArray toJson() const;
    // None when the text is not a record: a damaged file brings nothing back.
    static std::optional<SessionRecord> fromJson(QByteArrayView json);

    static QString path();
    // None when there is no record or it cannot be read.
    static std::optional<SessionRecord> read(const QString& path = SessionRecord::path());
    bool write(ErrorInfo* error, const QString& path = SessionRecord::path()) const;

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

}  // namespace korimado
