/*
 * Turns the frames of open windows and their tabs into versioned JSON and back, and reads or
 * writes that JSON as one file. Writing emits each window's file, state, autosave name and flags,
 * and adds its geometry only when plausible. Reading parses with JsonReader and rejects the whole
 * record on any malformed frame or window, but drops just an implausible geometry. read caps the
 * file size before parsing, and write creates the folder and then writes the file with owner-only
 * permissions.
 */
#include "platform/documents/SessionRecord.h"

#include "platform/documents/FileIO.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonDecodingError.h"
#include "platform/foundation/JsonReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korimado {

namespace {

// fromJson accepts only records whose version equals this, and toJson always writes it.
constexpr qint64 currentVersion = 1;
// Far above any session a user keeps; a larger file is not ours.
constexpr qint64 largestRecord = 16 << 20;
constexpr unsigned privateFileMode = 0600;

// Gives an empty string for a missing key or a non-string value, so an absent "file" reads as an
// untitled document.
QString text(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.member(key);
    return value && value->type() == JsonValue::Type::string ? value->toString() : QString();
}

// False unless the member is a boolean true; toJson writes these flags only when true, so an
// absent flag and false read alike.
bool flag(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.member(key);
    return value && value->type() == JsonValue::Type::boolean && value->toBool();
}

// Clears *ok and gives 0 for a missing or non-number member, one integerValue yields nothing for,
// or one beyond ±largest (x = 200000 fails). The caller shares one ok across all four coordinates,
// so one bad value voids the whole geometry.
int coordinate(const JsonValue& object, QStringView key, bool* ok)
{
    const JsonValue* value = object.member(key);
    const std::optional<qint64> number =
        value && value->type() == JsonValue::Type::number ? value->integerValue() : std::nullopt;
    if (!number || *number < -SessionGeometry::largest || *number > SessionGeometry::largest) {
        *ok = false;
        return 0;
    }
    return static_cast<int>(*number);
}

// A place that cannot be a window's is forgotten, not the window: it opens where a new one would.
std::optional<SessionGeometry> geometryFrom(const JsonValue* object)
{
    // A missing geometry member ends the same way as a rejected one: no geometry.
    if (!object || object->type() != JsonValue::Type::object) return std::nullopt;
    bool ok = true;
    SessionGeometry geometry;
    geometry.inside = QRect(coordinate(*object, u"x", &ok), coordinate(*object, u"y", &ok),
                            coordinate(*object, u"width", &ok), coordinate(*object, u"height", &ok));
    const QString shown = text(*object, u"shown");
    // A missing or unknown "shown" leaves the window normal.
    if (shown == u"maximized") geometry.shown = SessionGeometry::Shown::maximized;
    else if (shown == u"fullScreen") geometry.shown = SessionGeometry::Shown::fullScreen;
    // In-range coordinates are not enough: isPlausible also needs a positive width and height, so
    // width 0 gives no geometry.
    if (!ok || !geometry.isPlausible()) return std::nullopt;
    return geometry;
}

// The inverse of geometryFrom; "shown" is left out for a normal window, which geometryFrom reads
// back as normal.
QJsonObject geometryJson(const SessionGeometry& geometry)
{
    QJsonObject object{{QStringLiteral("x"), geometry.inside.x()},
                       {QStringLiteral("y"), geometry.inside.y()},
                       {QStringLiteral("width"), geometry.inside.width()},
                       {QStringLiteral("height"), geometry.inside.height()}};
    if (geometry.shown == SessionGeometry::Shown::maximized)
        object.insert(QStringLiteral("shown"), QStringLiteral("maximized"));
    if (geometry.shown == SessionGeometry::Shown::fullScreen)
        object.insert(QStringLiteral("shown"), QStringLiteral("fullScreen"));
    return object;
}

std::optional<SessionWindow> windowFrom(const JsonValue& object)
{
    // A non-object entry rejects the window, and fromJson then rejects the whole record.
    if (object.type() != JsonValue::Type::object) return std::nullopt;
    SessionWindow window;
    window.fileURL = text(object, u"file");
    window.autosaveName = text(object, u"autosave");
    // A name, never a path: the folder is looked for in the recovery folder only.
    if (window.autosaveName.contains(u'/') || window.autosaveName == u"." || window.autosaveName == u"..")
        return std::nullopt;
    window.selected = flag(object, u"selected");
    window.key = flag(object, u"key");
    window.geometry = geometryFrom(object.member(u"geometry"));
    // A missing state leaves the dictionary empty, but a state that does not decode to a
    // dictionary rejects the window.
    if (const JsonValue* state = object.member(u"state")) {
        const std::optional<DefaultsValue> decoded = DefaultsValue::fromJson(*state);
        if (!decoded || !decoded->isDictionary()) return std::nullopt;
        window.state = decoded->dictionaryValue();
    }
    return window;
}

}  // namespace

// Width and height must lie in 1..largest, x and y in ±largest; an 800×600 rect at (-50, 20)
// passes, while one at x = 150000 fails.
bool SessionGeometry::isPlausible() const
{
    const auto within = [](int value) { return value >= -largest && value <= largest; };
    return inside.width() > 0 && inside.height() > 0 && inside.width() <= largest && inside.height() <= largest
           && within(inside.x()) && within(inside.y());
}

// Frames keep their order, and each frame keeps its tabs' order; file and state are always
// written, the other fields only when set.
QByteArray SessionRecord::toJson() const
{
    QJsonArray framesJson;
    for (const auto& frame : frames) {
        QJsonArray tabs;
        for (const SessionWindow& window : frame) {
            QJsonObject object{{QStringLiteral("file"), window.fileURL},
                               {QStringLiteral("state"), DefaultsValue(window.state).toJson()}};
            if (!window.autosaveName.isEmpty()) object.insert(QStringLiteral("autosave"), window.autosaveName);
            if (window.selected) object.insert(QStringLiteral("selected"), true);
            if (window.key) object.insert(QStringLiteral("key"), true);
            // An implausible geometry is left out here, just as geometryFrom would drop it on
            // reading.
            if (window.geometry && window.geometry->isPlausible())
                object.insert(QStringLiteral("geometry"), geometryJson(*window.geometry));
            tabs.append(object);
        }
        framesJson.append(tabs);
    }
    const QJsonObject root{{QStringLiteral("version"), static_cast<double>(currentVersion)},
                           {QStringLiteral("frames"), framesJson}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SessionRecord> SessionRecord::fromJson(QByteArrayView json)
{
    JsonValue root;
    try {
        // A parse failure arrives as an exception and becomes no record.
        root = JsonReader::parse(json);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
    if (root.type() != JsonValue::Type::object) return std::nullopt;
    const JsonValue* version = root.member(u"version");
    // A later layout is not guessed at.
    if (!version || version->integerValue() != currentVersion) return std::nullopt;
    const JsonValue* framesJson = root.member(u"frames");
    if (!framesJson || framesJson->type() != JsonValue::Type::array) return std::nullopt;
    SessionRecord record;
    for (const JsonValue& tabs : framesJson->toArray()) {
        if (tabs.type() != JsonValue::Type::array) return std::nullopt;
        std::vector<SessionWindow> frame;
        for (const JsonValue& object : tabs.toArray()) {
            std::optional<SessionWindow> window = windowFrom(object);
            if (!window) return std::nullopt;
            frame.push_back(std::move(*window));
        }
        // A frame with no tabs is dropped, so a parsed record never holds an empty frame.
        if (!frame.empty()) record.frames.push_back(std::move(frame));
    }
    return record;
}

QString SessionRecord::path()
{
    return Bundle::applicationSupportPath() + QStringLiteral("/session.json");
}

std::optional<SessionRecord> SessionRecord::read(const QString& path)
{
    QFile file(path);
    // A file over largestRecord is refused before reading, and reading at most largestRecord bytes
    // also bounds a file that grows after the size check.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestRecord) return std::nullopt;
    return fromJson(file.read(largestRecord));
}

bool SessionRecord::write(ErrorInfo* error, const QString& path) const
{
    // The part before the last slash: "/data/app/session.json" gives "/data/app", which is created
    // first if missing.
    const QString folder = path.section(u'/', 0, -2);
    if (!folder.isEmpty() && !createDirectories(folder, error)) return false;
    // Names of the user's files: for the user alone.
    return writeFileSafely(path, toJson(), error, privateFileMode);
}

}  // namespace korimado
