/*
 * Builds SettingsArchiveError values, each a kind plus one detail string whose meaning the kind
 * decides: a file name, a reason, or an operation word with an underlying ErrorInfo.
 * localizedDescription composes the message from these, and what_ caches its UTF-8 form when the
 * error is built.
 */
#include "preferences/archive/SettingsArchiveError.h"

#include <utility>

namespace korimado {

SettingsArchiveError::SettingsArchiveError(Kind kind, QString detail, ErrorInfo underlying)
    : kind_(kind), detail_(std::move(detail)), underlying_(std::move(underlying))
{
    what_ = localizedDescription().toUtf8();
}

SettingsArchiveError SettingsArchiveError::missingFile(const QString& name)
{
    return SettingsArchiveError(Kind::missingFile, name);
}

SettingsArchiveError SettingsArchiveError::invalidPropertyList(const QString& name)
{
    return SettingsArchiveError(Kind::invalidPropertyList, name);
}

SettingsArchiveError SettingsArchiveError::unwritableValue(const QString& list, const QString& key)
{
    // The constructor built what_ before key_ was set, so what_ is rebuilt here to include the
    // key.
    SettingsArchiveError error(Kind::unwritableValue, list);
    error.key_ = key;
    error.what_ = error.localizedDescription().toUtf8();
    return error;
}

SettingsArchiveError SettingsArchiveError::invalidInfo(const QString& reason)
{
    return SettingsArchiveError(Kind::invalidInfo, reason);
}

SettingsArchiveError SettingsArchiveError::unsafeEntry(const QString& name)
{
    return SettingsArchiveError(Kind::unsafeEntry, name);
}

SettingsArchiveError SettingsArchiveError::fileOperation(const QString& operation, const ErrorInfo& underlying)
{
    return SettingsArchiveError(Kind::fileOperation, operation, underlying);
}

SettingsArchiveError SettingsArchiveError::notPackage()
{
    // notPackage and tooLarge carry no detail, so their messages are fixed.
    return SettingsArchiveError(Kind::notPackage, {});
}

SettingsArchiveError SettingsArchiveError::tooLarge()
{
    return SettingsArchiveError(Kind::tooLarge, {});
}

QString SettingsArchiveError::localizedDescription() const
{
    switch (kind_) {
    case Kind::missingFile: return QStringLiteral("設定アーカイブに「") + detail_ + QStringLiteral("」がありません。");
    case Kind::invalidPropertyList:
        return QStringLiteral("設定アーカイブの「") + detail_ + QStringLiteral("」を読み取れません。");
    case Kind::unwritableValue:
        return QStringLiteral("設定アーカイブの「") + detail_ + QStringLiteral("」にある「") + key_
               + QStringLiteral("」の値は設定として保存できない種類のため、読み込めません。");
    case Kind::invalidInfo: return QStringLiteral("設定アーカイブのInfo.plistが正しくありません。") + detail_;
    case Kind::unsafeEntry:
        return QStringLiteral("設定アーカイブの「") + detail_ + QStringLiteral("」は安全に読み込めません。");
    case Kind::fileOperation:
        // The detail here is the operation word, and the underlying error's description is
        // appended.
        return QStringLiteral("設定アーカイブを") + detail_ + QStringLiteral("できませんでした。") + underlying_.description;
    case Kind::notPackage: return QStringLiteral("設定アーカイブは.cotsettings形式のフォルダではありません。");
    case Kind::tooLarge: return QStringLiteral("設定アーカイブの項目数または容量が上限を超えています。");
    }
    // Reached only by a kind outside the cases above, which gets an empty message.
    return {};
}

}  // namespace korimado
