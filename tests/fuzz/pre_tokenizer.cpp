// The token counter's hand-written pre-tokenizers against their ICU expressions: on text of
// every class the expressions name (and the letters their case-insensitive parts fold), both
// split into the same pieces. The count, which merges a piece as its runs that no token joins,
// equals the plain merge of each piece under the published table. The first byte picks the encoding, whether the rest is raw UTF-16 and
// the size of the ASCII windows the splitter reads.
#include "FuzzSupport.h"

#include "../support/PlainMerge.h"

#include "platform/foundation/Bundle.h"
#include "preview/LocalTokenizer.h"
#include "preview/PreTokenizer.h"
#include "preview/TokenRankTable.h"

#include <QFile>

#include <map>
#include <memory>

using namespace korimado;

namespace {

QString textOf(const std::uint8_t* data, std::size_t size, bool raw)
{
    if (raw) {
        QString text;
        for (std::size_t i = 0; i + 1 < size; i += 2) text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return text;
    }
    static const char32_t alphabet[] = {
        u'a', u'Z', u's', u'S', u't', u'T', u'r', u'R', u'e', u'E', u'v', u'V', u'm', u'M', u'l', u'L', u'd', u'D',
        u'\'', u'/', u' ', u'\t', u'\n', u'\r', u'\v', u'\f', u'.', u'!', u'"', u'0', u'7', 0x00A0, 0x0085, 0x1680,
        0x2028, 0x2029, 0x3000, 0x200B, 0x017F, 0x212A, 0x00DF, 0x01C5, 0x02B0, 0x3042, 0x30A2, 0x6F22, 0x0301,
        0x0903, 0x20DD, 0x0660, 0x2167, 0x00B2, 0xFF10, 0xFF21, 0xFF41, 0x3002, 0xFB05, 0x1E9E, 0x1D400, 0x1D41A,
        0x20000, 0x1D7CE, 0x1D165, 0x1F600, 0xD800, 0xDC00};
    QString text;
    for (std::size_t i = 0; i < size; ++i) {
        const char32_t c = alphabet[data[i] % std::size(alphabet)];
        if (c < 0x10000) {
            text += QChar(static_cast<char16_t>(c));
        } else {
            text += QString::fromUcs4(&c, 1);
        }
    }
    return text;
}

// The UTF-8 the counter merges: a lone surrogate becomes U+FFFD, as in the text's own conversion
// (QString::toUtf8 would write '?').
std::string utf8Of(QStringView piece)
{
    QString text = piece.toString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar(0xFFFD);
        }
    }
    return text.toUtf8().toStdString();
}

// The published table of an encoding, read once; none where the resources are not there.
const TokenRankTable* publishedTable(TokenEncoding encoding)
{
    static std::map<TokenEncoding, std::unique_ptr<TokenRankTable>> tables;
    auto [at, added] = tables.try_emplace(encoding);
    if (added) {
        QFile file(Bundle::main().resourcePath() + QStringLiteral("/Tokenizers/") + rawValue(encoding) + QStringLiteral(".tiktoken"));
        if (file.open(QIODevice::ReadOnly)) at->second = std::make_unique<TokenRankTable>(TokenRankTable::parse(file.readAll(), 200'000));
    }
    return at->second.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const TokenEncoding encoding = (data[0] & 1) ? TokenEncoding::cl100k : TokenEncoding::o200k;
    const QString text = textOf(data + 1, size - 1, (data[0] & 2) != 0);
    const std::vector<qsizetype> expected = PreTokenizer::expressionEnds(encoding, text);
    const qsizetype window = data[0] >> 2;
    FUZZ_CHECK(PreTokenizer(encoding).ends(text, window > 0 ? window : AsciiWindow::defaultSize) == expected);
    FUZZ_CHECK(expected.empty() ? text.isEmpty() : expected.back() == text.size());
    if (const TokenRankTable* table = publishedTable(encoding)) {
        qint64 plain = 0;
        qsizetype start = 0;
        for (const qsizetype end : expected) {
            plain += reference::plainMergeCount(*table, utf8Of(QStringView(text).sliced(start, end - start)));
            start = end;
        }
        FUZZ_CHECK(LocalTokenizer::shared(encoding)->count(text, {}) == plain);
    }
    return 0;
}
