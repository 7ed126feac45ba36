#include "app/TextPrinter.h"
#include "platform/text/TextStorage.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace korimado;

namespace {

QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

}  // namespace

// The printed lines are the editor's: every break it knows ends a line, CR LF is one break, and the
// empty line after a final break prints nothing.
TEST(TextPrinterTest, PrintsTheEditorsLines)
{
    const TextStorage storage(QString::fromUtf16(u"one\u0085two\r\nthree\u2028four\rfive\u2029six\n"));
    EXPECT_EQ(TextPrinter::lines(storage),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six")}));
    EXPECT_EQ(TextPrinter::lines(TextStorage(QStringLiteral("\n\n"))), (QStringList{QString(), QString()}));
    EXPECT_EQ(TextPrinter::lines(TextStorage()), QStringList{QString()});

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    const TextPrinter printer(TextPrinter::lines(TextStorage(QString::fromUtf16(u"alpha\u0085beta"))), fixedFont(), 4);
    const auto pages = printer.pages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 2u) << "a NEL starts a printed row";
    EXPECT_EQ(pages[0][0].line, 0);
    EXPECT_EQ(pages[0][1].line, 1);
    EXPECT_EQ(pages[0][1].length, 4);
}

// Tab stops are the editor's tab width in digits of its font; a line longer than the paper wraps
// instead of running off it, and rows fill pages in turn.
TEST(TextPrinterTest, KeepsTabWidthWrapsAndPaginates)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    const QFont font = fixedFont();
    const qreal digit = QFontMetricsF(font, &pdf).horizontalAdvance(u'0');
    EXPECT_NEAR(TextPrinter({}, font, 8).tabStopDistance(pdf), digit * 8, 0.01);
    EXPECT_NEAR(TextPrinter({}, font, 2).tabStopDistance(pdf), digit * 2, 0.01);

    const QString longLine(2000, u'x');
    const auto wrapped = TextPrinter({longLine, QStringLiteral("end")}, font, 4).pages(pdf);
    qsizetype printed = 0;
    size_t rows = 0;
    for (const auto& page : wrapped)
        for (const auto& row : page) {
            ++rows;
            if (row.line == 0) printed += row.length;
        }
    EXPECT_GT(rows, 3u);
    EXPECT_EQ(printed, longLine.size()) << "every character is on paper";

    QStringList many;
    for (int i = 0; i < 400; ++i) many << QString::number(i);
    const TextPrinter printer(many, font, 4);
    const auto pages = printer.pages(pdf);
    ASSERT_GT(pages.size(), 1u);
    const auto perPage = static_cast<qsizetype>(pdf.height() / printer.rowHeight(pdf));
    EXPECT_EQ(static_cast<qsizetype>(pages[0].size()), perPage);
    EXPECT_EQ(pages.back().back().line, 399);
    EXPECT_TRUE(printer.print(pdf));
    out.close();
    EXPECT_EQ(out.data().count("/Type /Page\n"), static_cast<qsizetype>(pages.size()));
}
