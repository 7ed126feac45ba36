#pragma once

#include <QFont>
#include <QStringList>
#include <QTextOption>

#include <vector>

class QPagedPaintDevice;
class QPaintDevice;

namespace korimado {

class TextStorage;

// Prints a text as its editor lays it out: the editor's own lines (every break it knows, NEL and
// the Unicode separators too), its font and its tab stops, each line wrapped to the page's width
// rather than cut at the paper's edge.
class TextPrinter {
public:
    TextPrinter(QStringList lines, const QFont& font, int tabColumns);

    // The lines the editor shows, without their breaks; the empty line after a final break is not
    // printed.
    static QStringList lines(const TextStorage& storage);

    // One printed row: the part of a line that fits the page's width.
    struct Row {
        qsizetype line = 0;
        qsizetype start = 0;
        qsizetype length = 0;
    };
    // The rows of each page, on device's printable area.
    std::vector<std::vector<Row>> pages(QPaintDevice& device) const;
    qreal tabStopDistance(QPaintDevice& device) const;
    qreal rowHeight(QPaintDevice& device) const;
    // False when the device cannot be painted on.
    bool print(QPagedPaintDevice& device) const;

private:
    QTextOption option(QPaintDevice& device) const;

    QStringList lines_;
    QFont font_;
    int tabColumns_;
};

}  // namespace korimado
