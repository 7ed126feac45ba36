/*
 * Builds the texts that menus and buttons show, with a key in parentheses after the title, and
 * hands out keys so that titles shown together differ. pickAccessKeys settles the keys in two
 * passes: it keeps the given keys first, then picks keys for the rest. withAccessKey writes each
 * key into its title, and dialogButtonTexts chains the two, using a table of fixed keys for common
 * button titles.
 */
#include "platform/ui/AccessKeys.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace korimado {

namespace {

// The fallback pool of 36 keys, in the order free keys are handed out.
const QString allKeys = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

bool isKey(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

}  // namespace

// A literal ampersand is doubled so that it is not read as a key marker: "Save & Quit" with 'q'
// becomes "Save && Quit(&Q)".
QString withAccessKey(QString title, QChar key)
{
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!key.isNull()) title += QStringLiteral("(&") + key.toUpper() + QLatin1Char(')');
    return title;
}

QString withoutAccessKey(QString shown)
{
    // Strips only one trailing "(&X)", then undoes the doubling that withAccessKey did.
    static const QRegularExpression suffix(QStringLiteral("\\(&[^&]\\)$"));
    shown.remove(suffix);
    shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return shown;
}

QList<QChar> pickAccessKeys(const QStringList& titles, QList<QChar> given)
{
    // Pads with null keys, or truncates, so that given lines up with titles index by index.
    given.resize(titles.size());
    QSet<QChar> taken;
    for (QChar& key : given) {
        key = key.toUpper();
        if (key.isNull()) continue;
        if (taken.contains(key)) key = QChar();  // the first holder keeps it
        else taken.insert(key);
    }
    // Second pass, over titles still without a key: for "Open" then "Options" with nothing given,
    // the first gets O and the second, finding O taken, gets P.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!given[i].isNull()) continue;
        QChar first;
        for (QChar c : titles[i]) {
            if (!isKey(c)) continue;
            c = c.toUpper();
            if (first.isNull()) first = c;
            if (!taken.contains(c)) {
                given[i] = c;
                break;
            }
        }
        if (given[i].isNull()) {
            for (QChar c : allKeys) {
                if (!taken.contains(c)) {
                    given[i] = c;
                    break;
                }
            }
        }
        // Every key taken: a key pressed again moves on to the next item that shares it.
        if (given[i].isNull()) given[i] = first.isNull() ? allKeys[i % allKeys.size()] : first;
        taken.insert(given[i]);
    }
    return given;
}

QStringList dialogButtonTexts(const QStringList& titles)
{
    static const QHash<QString, QChar> usual{
        {QStringLiteral("OK"), u'O'},         {QStringLiteral("キャンセル"), u'C'}, {QStringLiteral("保存"), u'S'},
        {QStringLiteral("保存しない"), u'D'}, {QStringLiteral("破棄"), u'D'},       {QStringLiteral("閉じる"), u'C'},
        {QStringLiteral("開く"), u'O'},       {QStringLiteral("復元"), u'R'},       {QStringLiteral("あとで"), u'L'},
        {QStringLiteral("置き換える"), u'R'}, {QStringLiteral("ゴミ箱に入れる"), u'T'}, {QStringLiteral("移動"), u'M'},
        {QStringLiteral("挿入"), u'I'},       {QStringLiteral("戻す"), u'R'},       {QStringLiteral("実行"), u'E'},
        {QStringLiteral("変更"), u'H'},       {QStringLiteral("表示"), u'V'},       {QStringLiteral("並べ替え"), u'S'},
        {QStringLiteral("囲む"), u'W'},
    };
    QList<QChar> given;
    for (const QString& title : titles) given.append(usual.value(title));
    const QList<QChar> keys = pickAccessKeys(titles, given);
    QStringList texts;
    for (qsizetype i = 0; i < titles.size(); ++i) texts.append(withAccessKey(titles[i], keys[i]));
    return texts;
}

}  // namespace korimado
