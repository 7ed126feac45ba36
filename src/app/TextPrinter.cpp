/*
 * Prepares an editor's text for paper and prints it. lines strips each stored line of its break.
 * pages wraps each line to the device width with QTextLayout and cuts the rows into pages of
 * floor(height / row height). print repeats that layout with the same option and width, then draws
 * only the rows pages assigned, matching them by start offset. Row height is the font's line
 * spacing. A tab stop is the advance of '0' times tabColumns_, which is clamped to 1..16.
 */
#include "app/TextPrinter.h"

#include "platform/text/TextStorage.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace korimado {

namespace {

bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    // CR, LF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

}  // namespace

TextPrinter::TextPrinter(QStringList lines, const QFont& font, int tabColumns)
    : lines_(std::move(lines)), font_(font), tabColumns_(std::clamp(tabColumns, 1, 16))
{
}

QStringList TextPrinter::lines(const TextStorage& storage)
{
    QStringList result;
    const LineStarts& starts = storage.lines();
    const qsizetype count = starts.count();
    for (qsizetype line = 0; line < count; ++line) {
        const TextRange range = starts.range(line);
        // Example: "a\n" yields the lines "a\n" and "", and only "a" is kept. A text holding just
        // one empty line still gives one line, because count > 1 fails.
        if (line == count - 1 && count > 1 && range.length == 0)
            break;
        QString text = storage.substring(range);
        // CRLF is removed as a pair first, so that it does not leave a stray CR. Otherwise a
        // single break character is chopped.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        else if (!text.isEmpty() && isBreak(text.back()))
            text.chop(1);
        result << text;
    }
    return result;
}

qreal TextPrinter::tabStopDistance(QPaintDevice& device) const
{
    // The editor's own measure: the advance of a zero, once per column.
    return std::max<qreal>(QFontMetricsF(font_, &device).horizontalAdvance(QLatin1Char('0')), 1) * tabColumns_;
}

qreal TextPrinter::rowHeight(QPaintDevice& device) const
{
    // At least 1, so pages never divides by zero.
    return std::max<qreal>(QFontMetricsF(font_, &device).lineSpacing(), 1);
}

QTextOption TextPrinter::option(QPaintDevice& device) const
{
    QTextOption option;
    option.setTabStopDistance(tabStopDistance(device));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

std::vector<std::vector<TextPrinter::Row>> TextPrinter::pages(QPaintDevice& device) const
{
    const qreal width = std::max(device.width(), 1);
    // Example: a 1000-unit-high device with 14.5-unit rows gives floor(68.97) = 68 rows. There is
    // always at least 1, even when a row is taller than the page.
    const auto rowsPerPage = std::max<qsizetype>(1, static_cast<qsizetype>(std::floor(device.height() / rowHeight(device))));
    const QTextOption textOption = option(device);
    // Starts with one page, so there is always at least one page to print.
    std::vector<std::vector<Row>> result(1);
    for (qsizetype index = 0; index < lines_.size(); ++index) {
        QTextLayout layout(lines_[index], font_, &device);
        layout.setTextOption(textOption);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(width);
            // A page is opened only when the current one is full, so the rows of one long line may
            // continue on the next page.
            if (static_cast<qsizetype>(result.back().size()) == rowsPerPage)
                result.emplace_back();
            // The row records its line and its character span, and print uses the span to find it
            // again.
            result.back().push_back(Row{index, row.textStart(), row.textLength()});
        }
        layout.endLayout();
    }
    return result;
}

bool TextPrinter::print(QPagedPaintDevice& device) const
{
    const std::vector<std::vector<Row>> laidOut = pages(device);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setPen(Qt::black);
    const qreal height = rowHeight(device);
    const QTextOption textOption = option(device);
    const QFontMetricsF metrics(font_, &device);
    for (size_t page = 0; page < laidOut.size(); ++page) {
        if (page > 0 && !device.newPage())
            return false;
        qreal y = 0;
        // Rows of one line are laid out again together, so that shaping across a wrap stays as the
        // editor has it.
        for (size_t first = 0; first < laidOut[page].size();) {
            const qsizetype line = laidOut[page][first].line;
            size_t last = first;
            while (last + 1 < laidOut[page].size() && laidOut[page][last + 1].line == line) ++last;
            QTextLayout layout(lines_[line], font_, &device);
            layout.setTextOption(textOption);
            layout.beginLayout();
            std::vector<QTextLine> rows;
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                // The same width as in pages, so the layout breaks at the same places and
                // textStart values match.
                row.setLineWidth(std::max(device.width(), 1));
                rows.push_back(row);
            }
            layout.endLayout();
            for (size_t i = first; i <= last; ++i) {
                for (QTextLine& row : rows) {
                    // Rows of this line that fall on other pages are skipped by their start.
                    if (row.textStart() != laidOut[page][i].start)
                        continue;
                    // Subtracting row.y() moves the row to the running y. The second term centres
                    // the font's height within the line spacing.
                    row.draw(&painter, QPointF(0, y - row.y() + (height - metrics.height()) / 2));
                    break;
                }
                // Each assigned row takes one row height, matching the count pages used.
                y += height;
            }
            first = last + 1;
        }
    }
    return painter.end();
}

}  // namespace korimado
