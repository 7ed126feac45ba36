/*
 * Reads, validates and writes settings packages. read accepts only a directory whose name ends in
 * .cotsettings and that holds Info.plist and Defaults.plist as regular files within
 * maximumPropertyListSize; both must parse as dictionaries, Info must carry a date and a semantic
 * version, and both must be storable as XML. Every other top-level entry, taken in sorted order,
 * goes through checkedEntryName and then loadEntry. loadEntry recurses with one Budget shared by
 * the whole read, so the file, byte and folder limits count across the tree, and cancellation is
 * checked at each entry. write turns the resources and both lists back into one directory
 * FileWrapper.
 */
#include "preferences/archive/SettingsArchive.h"

#include "platform/documents/DirectoryHandle.h"
#include "preferences/archive/SettingsArchiveError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unicode/uchar.h>

#include <sys/stat.h>

#include <algorithm>

namespace korimado {

namespace {

const QString kInfoName = QStringLiteral("Info.plist");
const QString kDefaultsName = QStringLiteral("Defaults.plist");
const QString kReading = QStringLiteral("読み込み");

// General categories Cc and Cf: besides C0 and C1 controls, this also refuses invisible format
// characters such as bidirectional overrides and zero-width joiners.
bool isControlCharacter(char32_t c)
{
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// "a.cotsettings//" becomes "a.cotsettings", and a lone "/" is kept. With the slash left on,
// QFileInfo would see an empty file name and no suffix.
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

// Only the part before the first "-" is checked: "1.2.3-beta" passes, while "1.2" and "1..3" fail,
// and "1.2.3+4" fails because "+" has no numeric type. Any character with a Unicode numeric type
// counts, so digits other than ASCII pass too.
bool SettingsArchive::isSemanticVersion(const QString& version)
{
    const qsizetype dash = version.indexOf(u'-');
    const QString core = dash < 0 ? version : version.left(dash);
    const QStringList pieces = core.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3) return false;
    for (const QString& piece : pieces) {
        if (piece.isEmpty()) return false;
        for (char32_t c : piece.toUcs4()) {
            if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
        }
    }
    return true;
}

// Only date and version are checked; any other Info keys are left as they are.
void SettingsArchive::validateInfo(const Dictionary& info)
{
    const PropertyList* date = info.value(QStringLiteral("date"));
    if (!date || !date->isDate()) throw SettingsArchiveError::invalidInfo(QStringLiteral("dateがありません。"));
    const PropertyList* version = info.value(QStringLiteral("version"));
    if (!version || !version->isString() || !isSemanticVersion(version->stringValue())) {
        throw SettingsArchiveError::invalidInfo(QStringLiteral("versionがセマンティックバージョンではありません。"));
    }
}

// A parse error and a root that is not a dictionary are reported the same way.
SettingsArchive::Dictionary SettingsArchive::propertyListDictionary(const QByteArray& data, const QString& name)
{
    try {
        const PropertyList list = PropertyList::read(data);
        if (list.isDictionary()) return list.dictionaryValue();
    } catch (const PropertyListError&) {
        // The parser's own words are not shown: the name says which file it was.
    }
    throw SettingsArchiveError::invalidPropertyList(name);
}

namespace {

// Where in value the first thing an XML property list cannot hold is: a path of keys and indexes
// ("colors › 2"), empty when it is value itself.
QString unwritablePath(const PropertyList& value)
{
    const auto joined = [](const QString& head, const QString& rest) {
        return rest.isEmpty() ? head : head + QStringLiteral(" › ") + rest;
    };
    if (value.isDictionary()) {
        // A bad key ends the path at that key, because recursing into a valid value returns empty;
        // a bad value is followed down. For {colors: [a, b, bad]} the result is "colors › 2".
        for (const PropertyList::Entry& entry : value.dictionaryValue().entries())
            if (!PropertyList::isValidForXML(PropertyList(entry.key)) || !PropertyList::isValidForXML(entry.value))
                return joined(entry.key, unwritablePath(entry.value));
    } else if (value.type() == PropertyList::Type::array) {
        const PropertyList::Array& items = value.arrayValue();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (!PropertyList::isValidForXML(items[i])) return joined(QString::number(i), unwritablePath(items[i]));
    }
    return QString();
}

}  // namespace

void SettingsArchive::checkWritable(const Dictionary& dictionary, const QString& name)
{
    if (!PropertyList::isValidForXML(dictionary))
        throw SettingsArchiveError::unwritableValue(name, unwritablePath(PropertyList(dictionary)));
}

QByteArray SettingsArchive::propertyListData(const Dictionary& dictionary, const QString& name)
{
    checkWritable(dictionary, name);
    return PropertyList::xmlData(dictionary);
}

// All checks run before any member is set, so a throw leaves no archive. Info's XML check is left
// to write, where propertyListData covers both lists.
SettingsArchive::SettingsArchive(Dictionary info, Dictionary defaults, Resources resources)
{
    validateInfo(info);
    checkWritable(defaults, kDefaultsName);
    info_ = std::move(info);
    defaults_ = std::move(defaults);
    resources_ = std::move(resources);
}

SettingsArchive SettingsArchive::read(const QString& givenPath, const CancellationToken* cancel)
{
    const QString path = withoutTrailingSlashes(givenPath);
    // The suffix is compared without case, after trailing slashes are gone.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("cotsettings")) throw SettingsArchiveError::notPackage();
    struct stat status {};
    // Anything but an existing directory, a failed stat included, is notPackage.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw SettingsArchiveError::notPackage();
    }

    ErrorInfo error;
    std::optional<DirectoryHandle> root = DirectoryHandle::open(path, &error);
    if (!root) throw SettingsArchiveError::fileOperation(kReading, error);
    std::optional<std::vector<QByteArray>> names = root->entryNames(&error);
    if (!names) throw SettingsArchiveError::fileOperation(kReading, error);

    const QByteArray infoName = kInfoName.toUtf8();
    const QByteArray defaultsName = kDefaultsName.toUtf8();
    qint64 infoSize = 0;
    qint64 defaultsSize = 0;
    // Both lists must be regular files; a link or a folder under either name counts as missing.
    if (root->kind(infoName, &infoSize) != DirectoryHandle::Kind::regularFile) {
        throw SettingsArchiveError::missingFile(kInfoName);
    }
    if (root->kind(defaultsName, &defaultsSize) != DirectoryHandle::Kind::regularFile) {
        throw SettingsArchiveError::missingFile(kDefaultsName);
    }
    // Each list is held whole while it is parsed: its size is bounded before a byte is read.
    if (infoSize > maximumPropertyListSize || defaultsSize > maximumPropertyListSize) {
        throw SettingsArchiveError::tooLarge();
    }
    // readFile is given the limit, and the result is checked again in case the file grew after
    // kind measured it.
    const auto readList = [&root](const QByteArray& name) {
        ErrorInfo readError;
        std::optional<QByteArray> bytes = root->readFile(name, maximumPropertyListSize, &readError);
        if (!bytes) throw SettingsArchiveError::fileOperation(kReading, readError);
        if (bytes->size() > maximumPropertyListSize) throw SettingsArchiveError::tooLarge();
        return *bytes;
    };
    const QByteArray infoBytes = readList(infoName);
    const QByteArray defaultsBytes = readList(defaultsName);

    SettingsArchive archive;
    archive.info_ = propertyListDictionary(infoBytes, kInfoName);
    archive.defaults_ = propertyListDictionary(defaultsBytes, kDefaultsName);
    validateInfo(archive.info_);
    // Read from a binary list, a value may be one the stored archive (XML) cannot keep: said now,
    // by list and key, before anything is stored.
    checkWritable(archive.info_, kInfoName);
    checkWritable(archive.defaults_, kDefaultsName);

    // Sorted so that entries are visited in byte order and a given archive meets its limits and
    // faults at the same entry each time.
    std::sort(names->begin(), names->end());
    Budget budget;
    budget.cancel = cancel;
    for (const QByteArray& raw : *names) {
        // These two names are skipped only at the top level; inside folders they are ordinary
        // resources.
        if (raw == infoName || raw == defaultsName) continue;
        const QString name = checkedEntryName(raw);
        archive.resources_.insert(name, loadEntry(*root, raw, name, budget, 0));
    }
    return archive;
}

QString SettingsArchive::checkedEntryName(const QByteArray& raw)
{
    // Without ConvertInitialBom a leading U+FEFF would vanish and the name pass as another one.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString name = decoder.decode(raw);
    // Invalid UTF-8 is refused rather than replaced, so distinct raw names cannot decode to the
    // same string.
    if (decoder.hasError()) throw SettingsArchiveError::unsafeEntry(name);
    // A name must be one plain path component: "", ".", "..", any "/" or ":" (e.g. "a:b"), and any
    // control or format character are refused.
    const bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(u'/') || name.contains(u':')
        || std::ranges::any_of(name.toUcs4(), [](char32_t c) { return isControlCharacter(c); });
    if (unsafe) throw SettingsArchiveError::unsafeEntry(name);
    return name;
}

// Loads one entry and everything under it, counting into budget; the cancel token is checked
// before each entry, so a cancel stops the read at the next file or folder.
SettingsArchiveEntry SettingsArchive::loadEntry(const DirectoryHandle& parent, const QByteArray& raw,
                                                const QString& name, Budget& budget, int depth)
{
    if (budget.cancel && budget.cancel->isCancelled()) throw SettingsArchiveCancelled();
    qint64 size = 0;
    switch (parent.kind(raw, &size)) {
    case DirectoryHandle::Kind::regularFile: {
        ++budget.fileCount;
        budget.byteCount += size;
        // The counts rise by the size kind reported, so a file over the remaining budget is
        // refused before it is read.
        if (budget.fileCount > maximumFileCount || budget.byteCount > maximumByteCount) {
            throw SettingsArchiveError::tooLarge();
        }
        // What is left of the budget bounds the read too, should the file grow in the meantime.
        const qint64 allowed = maximumByteCount - (budget.byteCount - size);
        std::optional<QByteArray> bytes = parent.readFile(raw, allowed);
        // A read failure is reported as an unsafe entry, not as a file error.
        if (!bytes) throw SettingsArchiveError::unsafeEntry(name);
        if (bytes->size() > allowed) throw SettingsArchiveError::tooLarge();
        // Corrects the count from the measured size to the bytes actually read.
        budget.byteCount += bytes->size() - size;
        return FileWrapper::regularFile(*bytes);
    }
    case DirectoryHandle::Kind::directory: {
        // Top-level entries have depth 0, so folders may nest 64 levels deep; a folder at depth 64
        // is refused.
        if (++budget.folderCount > maximumFolderCount || depth >= maximumFolderDepth) {
            throw SettingsArchiveError::tooLarge();
        }
        std::optional<DirectoryHandle> folder = parent.openDirectory(raw);
        if (!folder) throw SettingsArchiveError::unsafeEntry(name);
        std::optional<std::vector<QByteArray>> names = folder->entryNames();
        if (!names) throw SettingsArchiveError::unsafeEntry(name);
        std::sort(names->begin(), names->end());
        FileWrapper::Children children;
        for (const QByteArray& childRaw : *names) {
            const QString childName = checkedEntryName(childRaw);
            children.insert(childName, loadEntry(*folder, childRaw, childName, budget, depth + 1));
        }
        return FileWrapper::directory(std::move(children));
    }
    // Links, vanished entries and special files all fall through to unsafeEntry.
    case DirectoryHandle::Kind::symbolicLink:
    case DirectoryHandle::Kind::missing:
    case DirectoryHandle::Kind::other: break;
    }
    throw SettingsArchiveError::unsafeEntry(name);
}

void SettingsArchive::write(const QString& path, const FileWrapper::BeforeExchange& beforeExchange,
                            const CancellationToken* cancel) const
{
    // Both lists are serialized and checked for XML before anything is written, so an unwritable
    // value throws with the disk untouched.
    FileWrapper package = FileWrapper::directory(resources_);
    package.addFileWrapper(kInfoName, FileWrapper::regularFile(propertyListData(info_, kInfoName)));
    package.addFileWrapper(kDefaultsName, FileWrapper::regularFile(propertyListData(defaults_, kDefaultsName)));
    ErrorInfo error;
    if (!package.write(withoutTrailingSlashes(path), &error, beforeExchange, cancel)) {
        // A write that failed because of a cancel is reported as the cancel, not as a file error.
        if (cancel && cancel->isCancelled()) throw SettingsArchiveCancelled();
        throw SettingsArchiveError::fileOperation(QStringLiteral("書き出し"), error);
    }
}

}  // namespace korimado
