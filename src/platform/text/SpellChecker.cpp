/*
 * Finds misspelt words with an Enchant dictionary: the constructor opens the first dictionary the
 * broker has among the requested language, the system locale and two English tags, and every query
 * then goes through it. checkableWords cuts the text into candidate words, and misspelledWords
 * asks isCorrect about each of them. Without a broker or a dictionary, every query answers as if
 * nothing were wrong.
 */
#include "platform/text/SpellChecker.h"

#include <QLocale>

#include <enchant.h>

namespace korimado {

// The dictionary is released through the broker that made it, so it has to go first.
struct SpellChecker::Handles {
    EnchantBroker* broker = nullptr;
    EnchantDict* dictionary = nullptr;

    ~Handles()
    {
        if (dictionary) enchant_broker_free_dict(broker, dictionary);
        if (broker) enchant_broker_free(broker);
    }
};

namespace {

bool isLatinLetter(QChar c)
{
    // Latin letters, with the accented ones of Latin-1 and Latin Extended-A and -B.
    return c.isLetter() && c.unicode() < 0x0250;
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == QChar(0x2019);
}

// Japanese sets English words without spaces around them: its kana and kanji end a word as a
// space does, where other letters glued to Latin ones make a name.
bool isJapaneseLetter(QChar c)
{
    const QChar::Script script = c.script();
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana
           || c.unicode() == 0x30FC || (c.unicode() >= 0xFF66 && c.unicode() <= 0xFF9F);
}

// A unit that makes a neighbouring Latin run part of a name: a digit, an underscore, or a letter
// of a script other than Latin or Japanese, as in "abcд".
bool joinsName(QChar c)
{
    return c.isDigit() || c == u'_' || (c.isLetter() && !isLatinLetter(c) && !isJapaneseLetter(c));
}

}  // namespace

SpellChecker::SpellChecker(const QString& language) : handles_(std::make_unique<Handles>())
{
    handles_->broker = enchant_broker_init();
    if (!handles_->broker) return;
    // Tried in this order: the first dictionary that exists and opens sets language_, and empty
    // tags are skipped.
    QStringList wanted;
    if (!language.isEmpty()) wanted << language;
    wanted << QLocale::system().name() << QStringLiteral("en_US") << QStringLiteral("en");
    for (const QString& tag : wanted) {
        const QByteArray name = tag.toUtf8();
        if (name.isEmpty() || !enchant_broker_dict_exists(handles_->broker, name.constData())) continue;
        handles_->dictionary = enchant_broker_request_dict(handles_->broker, name.constData());
        if (handles_->dictionary) {
            language_ = tag;
            return;
        }
    }
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::isAvailable() const
{
    return handles_->dictionary != nullptr;
}

bool SpellChecker::isCorrect(QStringView word) const
{
    // An unavailable checker therefore marks no word.
    if (!handles_->dictionary || word.isEmpty()) return true;
    const QByteArray utf8 = word.toUtf8();
    return enchant_dict_check(handles_->dictionary, utf8.constData(), utf8.size()) == 0;
}

QStringList SpellChecker::guesses(QStringView word) const
{
    QStringList result;
    if (!handles_->dictionary || word.isEmpty()) return result;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char** suggestions = enchant_dict_suggest(handles_->dictionary, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; i < count; ++i) result << QString::fromUtf8(suggestions[i]);
    // Enchant owns the list, and it is freed through the same dictionary after its strings are
    // copied.
    if (suggestions) enchant_dict_free_string_list(handles_->dictionary, suggestions);
    return result;
}

std::vector<TextRange> SpellChecker::misspelledWords(QStringView text) const
{
    std::vector<TextRange> result;
    if (!handles_->dictionary) return result;
    for (const TextRange word : checkableWords(text))
        if (!isCorrect(text.mid(word.location, word.length))) result.push_back(word);
    return result;
}

std::vector<TextRange> SpellChecker::checkableWords(QStringView text)
{
    std::vector<TextRange> words;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        if (!isLatinLetter(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        // An apostrophe continues the run only before a Latin letter, so don't is one word and the
        // quote after dogs' stays outside it.
        while (i < length && (isLatinLetter(text[i])
                              || (isApostrophe(text[i]) && i + 1 < length && isLatinLetter(text[i + 1]))))
            ++i;
        // In "x2 don't iPhone" only don't (at 3, length 5) is kept: x is a single letter joined to
        // 2, and iPhone has a capital inside.
        const bool joined = (start > 0 && joinsName(text[start - 1])) || (i < length && joinsName(text[i]));
        bool innerCapital = false;
        for (qsizetype k = start + 1; k < i && !innerCapital; ++k) innerCapital = text[k].isUpper();
        if (i - start >= 2 && !joined && !innerCapital) words.emplace_back(start, i - start);
    }
    return words;
}

}  // namespace korimado
