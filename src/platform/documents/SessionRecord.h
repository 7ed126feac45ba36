#pragma once

#include "platform/foundation/DefaultsValue.h"
#include "platform/foundation/ErrorInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace korimado {

// One window kept for the next start.
struct SessionWindow {
    QString fileURL;       // the document's file or folder; empty for an untitled document
    QString autosaveName;  // its autosave's folder in the recovery folder, when it left unsaved text there
    DefaultsValue::Dictionary state;  // what the window keeps of itself
    bool selected = false;            // the tab its frame shows
    bool key = false;                 // the window the user worked in last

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
