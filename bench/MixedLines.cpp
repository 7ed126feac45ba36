/*
 * Builds deterministic name-like lines from a fixed seed. Each line is a word, a number, sometimes
 * a dotted part, and a tail. About one draw in sixteen repeats the line before it instead.
 */
#include "MixedLines.h"

namespace korimado::bench {

QString mixedLines(qsizetype count)
{
    static const char16_t* const words[] = {
        u"file", u"File", u"IMG_", u"report", u"Report", u"chapter", u"Chapter", u"v", u"item", u"ITEM",
        u"photo ", u"第", u"資料", u"ファイル", u"ｶﾅ", u"Ａｂｃ", u"note-", u"build.", u"été ", u"Zeta",
    };
    static const char16_t* const tails[] = {
        u".txt", u".png", u" final", u" 章", u"", u".tar.gz", u" (copy)", u" draft", u"-rc", u"月報",
    };
    QString text;
    text.reserve(count * 24);
    quint32 seed = 20240601;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QString previous;
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 r = next();
        // A repeat copies the whole previous line, its line feed included, and still counts toward
        // count.
        if (r % 16 == 0 && !previous.isEmpty()) {
            text += previous;
            continue;
        }
        QString line = QString::fromUtf16(words[r % 20]);
        // Numbers from one digit to seven, some with leading zeros, some in two parts.
        const quint32 width = 1 + (next() % 7);
        quint32 value = next() % 10'000'000u;
        // Dividing by ten for each digit short of seven leaves at most width digits: width 3 turns
        // 4,567,891 into 456.
        for (quint32 k = width; k < 7; ++k) value /= 10;
        line += (next() % 5 == 0) ? QString::number(value).rightJustified(static_cast<int>(width), u'0')
                                  : QString::number(value);
        if (next() % 3 == 0) line += u'.' + QString::number(next() % 40);
        line += QString::fromUtf16(tails[next() % 10]);
        line += u'\n';
        text += line;
        previous = line;
    }
    return text;
}

}  // namespace korimado::bench
