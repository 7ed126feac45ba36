#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace korimado {

// Access keys as Japanese Linux programs show them: after the title, "保存(S)".

// The text a menu item or button shows for title with key (none for a null key).
QString withAccessKey(QString title, QChar key);
// The title such a text was made from.
QString withoutAccessKey(QString shown);

// Keys for titles shown together, one for each: the one given (not null) where it is free, else
// the first letter or digit of the title that is free, else the first free of A–Z and 0–9. Keys
// repeat only once all 36 are taken, then by the title's first letter where it has one.
QList<QChar> pickAccessKeys(const QStringList& titles, QList<QChar> given = {});

// The texts of a dialog's buttons with their access keys: the usual letter for the usual answers
// (保存(S), キャンセル(C)), else one picked from the title.
QStringList dialogButtonTexts(const QStringList& titles);

}  // namespace korimado
