#pragma once

#include <QStringView>

#include <vector>

namespace korimado {

// The C outline's expression for a function definition, and the few line starts where it can
// match. Every match ends in ")" and "{" with only blanks and one "const" between them, has no
// ";" and its "(" lies after the last ";" or LF before that ")"; above the "(" line it reaches
// only over blank lines and one lone word to the line holding the return type. So only the lines
// just above such a brace need trying, not every line of the text, which costs the expression a
// whole attempt each.
class CDefinitionStarts {
public:
    static const char16_t* const pattern;

    // Ascending line starts, among them every start of a match of `pattern` (multiline) in text.
    static std::vector<qsizetype> in(QStringView text);
};

}  // namespace korimado
