#pragma once

#include "platform/text/TextRange.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace korimado {

// The desktop's spell checker (Enchant, with whatever dictionaries the system has) for one
// language. Not thread-safe: each instance is used by one thread at a time.
class SpellChecker {
public:
    // The dictionary for language ("en_US"); an empty language takes the user's locale, then
    // American English. Without any dictionary the checker is unavailable and finds nothing.
    explicit SpellChecker(const QString& language = {});
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    bool isAvailable() const;
    // The dictionary's language, empty when unavailable.
    QString language() const { return language_; }

    bool isCorrect(QStringView word) const;
    // Replacements for word, best first.
    QStringList guesses(QStringView word) const;
    // The misspelt words of text, as ranges in it.
    std::vector<TextRange> misspelledWords(QStringView text) const;

    // The words of text worth a dictionary's opinion: runs of Latin letters with apostrophes
    // inside them, two letters or more. Words joined to digits or underscores, and words with a
    // capital after their first letter (camelCase, acronyms), are names in code, not prose.
    static std::vector<TextRange> checkableWords(QStringView text);

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    QString language_;
};

}  // namespace korimado
