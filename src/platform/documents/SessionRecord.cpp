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

constexpr qint64 currentVersion = 1;
// Far above any session a user keeps; a larger file is not ours.
constexpr qint64 largestRecord = 16 << 20;
constexpr unsigned privateFileMode = 0600;

QString text(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.member(key);
    return value && value->type() == JsonValue::Type::string ? value->toString() : QString();
}

bool flag(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.member(key);
    return value && value->type() == JsonValue::Type::boolean && value->toBool();
}

std::optional<SessionWindow> windowFrom(const JsonValue& object)
{
    if (object.type() != JsonValue::Type::object) return std::nullopt;
    SessionWindow window;
    window.fileURL = text(object, u"file");
    window.autosaveName = text(object, u"autosave");
    // A name, never a path: the folder is looked for in the recovery folder only.
    if (window.autosaveName.contains(u'/') || window.autosaveName == u"." || window.autosaveName == u"..")
        return std::nullopt;
    window.selected = flag(object, u"selected");
    window.key = flag(object, u"key");
    if (const JsonValue* state = object.member(u"state")) {
        const std::optional<DefaultsValue> decoded = DefaultsValue::fromJson(*state);
        if (!decoded || !decoded->isDictionary()) return std::nullopt;
        window.state = decoded->dictionaryValue();
    }
    return window;
}

}  // namespace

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
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestRecord) return std::nullopt;
    return fromJson(file.read(largestRecord));
}

bool SessionRecord::write(ErrorInfo* error, const QString& path) const
{
    const QString folder = path.section(u'/', 0, -2);
    if (!folder.isEmpty() && !createDirectories(folder, error)) return false;
    // Names of the user's files: for the user alone.
    return writeFileSafely(path, toJson(), error, privateFileMode);
}

}  // namespace korimado
