#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/text/TextRange.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korimado {

class TextView;

// Underlines the misspelt words of the text a view shows, while spell checking is on. The words
// are checked on a background queue shortly after each edit, scroll or caret move; a result comes
// back only while the text, the part shown and the request are those it was made for. The word
// at a caret is left alone while it may still be being typed.
class SpellingUnderlines : public QObject {
    Q_OBJECT

public:
    explicit SpellingUnderlines(TextView& view);
    ~SpellingUnderlines() override;

    bool isEnabled() const { return enabled_; }
    // Off removes every underline at once.
    void setEnabled(bool enabled);
    // The view's text changed there (in the new text); its layout has moved the underlines with
    // the edit already.
    void textEdited(TextRange editedRange);

    // The underlined word holding position (or ending at it), as it stands now.
    std::optional<TextRange> misspelledWordAt(qsizetype position) const;
    std::vector<TextRange> misspelledWords() const;
    // Results drawn so far (for tests: a check that finds the same words still counts).
    std::uint64_t checksApplied() const { return checksApplied_; }
    // Replacements for a word, found on the checking thread: done runs on the main thread with
    // them, unless token is cancelled first.
    static void findGuesses(const QString& word, CancellationTokenPtr token, std::function<void(QStringList)> done);
    // Whether the system has a dictionary at all.
    static bool isAvailable();

    static inline const QColor underlineColor{0xe0, 0x20, 0x20};

private:
    void schedule();
    void check();
    void apply(std::uint64_t generation, std::uint64_t revision, qsizetype base, std::optional<qsizetype> typedAt,
               std::vector<TextRange> words);

    TextView& view_;
    QTimer timer_;
    bool enabled_ = false;
    std::optional<qsizetype> editedAt_;  // where the last edit since the last check ended
    std::uint64_t generation_ = 0;
    CancellationTokenPtr token_;
    std::uint64_t checksApplied_ = 0;
};

}  // namespace korimado
