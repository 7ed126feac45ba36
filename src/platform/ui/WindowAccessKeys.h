#pragma once

#include <QChar>
#include <QHash>
#include <QString>

class QWidget;

namespace korimado {

// Gives the buttons, check boxes, labelled fields and tab titles of a tool window access keys, as
// its menus have them ("置換(R)", "検索(F):" before its field). Keys are unique within what shows at
// once: the window's own controls and tab titles, and each page of a tab widget with them. Controls that already have
// a key keep it; preferred names the usual key of a title (a label's with its colon). Call once
// the window is built; a control whose text changes later loses its key.
void giveAccessKeys(QWidget* window, const QHash<QString, QChar>& preferred = {});

}  // namespace korimado
