#include "platform/ui/AccessKeys.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace korimado;

namespace {

QString joined(const QList<QChar>& keys)
{
    QString text;
    for (QChar key : keys) text += key;
    return text;
}

}  // namespace

// A named key stands (the first of two holders keeps it); the rest come from their titles'
// letters, else from what is left; only past 36 do keys repeat.
TEST(AccessKeys, NamedKeysStandAndTheRestArePickedWithoutRepeating)
{
    EXPECT_EQ(joined(pickAccessKeys({"保存", "Swift", "Save", "設定", "コピー"}, {u's', {}, {}, u'S', u'c'})), "SWABC")
        << "a taken S is passed over for the title's next letter; 設定 loses S to the first holder";
    EXPECT_EQ(joined(pickAccessKeys({"2", "4", "8"})), "248");
    EXPECT_EQ(joined(pickAccessKeys({"URLエンコード", "URLデコード"})), "UR");

    QStringList many;
    for (int i = 0; i < 40; ++i) many << QString("項目%1").arg(i);
    many << "Zig";
    const QList<QChar> keys = pickAccessKeys(many);
    ASSERT_EQ(keys.size(), many.size());
    EXPECT_EQ(QSet<QChar>(keys.begin(), keys.begin() + 36).size(), 36);
    EXPECT_EQ(keys.constLast(), u'Z') << "past 36, a title's own letter";
}

// What a menu or button shows, and the title it came from again: an ampersand in a title is no key.
TEST(AccessKeys, TheShownTextAndTheTitleConvertBothWays)
{
    EXPECT_EQ(withAccessKey("取り消す", u'u'), "取り消す(&U)");
    EXPECT_EQ(withAccessKey("A & B", QChar()), "A && B");
    EXPECT_EQ(withoutAccessKey(withAccessKey("A & B (1)", u'1')), "A & B (1)");
    EXPECT_EQ(withoutAccessKey("保存"), "保存");
    EXPECT_EQ(dialogButtonTexts({"保存", "キャンセル", "保存しない"}),
              (QStringList{"保存(&S)", "キャンセル(&C)", "保存しない(&D)"}));
}
