#pragma once

#include "commands/CommandEdit.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/text/TextRange.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korimado {

class EditInitiator;
class KoriDocument;
class TextReader;
struct SyntaxLanguage;

// The text commands with no window: an action name ("sortLinesAscending:") is turned into its
// replacements by the pure cores and committed through the document's edit door as one undo step
// with its Japanese name. The menus run the commands of an editor through here, with that editor
// as initiator; scripts and self-tests run them on a document and a selection of their own.
class TextCommandRunner : public std::enable_shared_from_this<TextCommandRunner> {
public:
    // What the indentation commands write.
    struct Indentation {
        int tabWidth = 4;
        bool usesSpacesForIndentation = false;
    };

    enum class Outcome {
        changed,
        unchanged,    // the command found nothing to replace (a line at the top moved up…)
        unavailable,  // the language has no comment of the kind the command needs
        notEditable,
        refused,      // the door refused the replacements, or an argument is missing
        unknown,      // no text command of that name
        preparing,    // runPrepared: the edit is being worked out off the main thread
        stale,        // runPrepared: the text changed while the edit was worked out; nothing written
    };

    // Texts from this length on have a case, width or sort command prepared off the main thread.
    static constexpr qsizetype preparedLength = qsizetype(1) << 22;

    // selections: the ones the command acts on, sorted, clamped, never overlapping (several may
    // be carets): an editor's normalised selection. initiator: the editor the command runs in, if
    // any (its undo manager, its selection before and after). The indentation is the settings'
    // and the language the document's until set.
    TextCommandRunner(KoriDocument& document, std::vector<TextRange> selections, EditInitiator* initiator = nullptr);
    ~TextCommandRunner();

    void setIndentation(Indentation indentation) { indentation_ = indentation; }
    // The language whose comment markers the comment commands use.
    void setLanguage(const SyntaxLanguage& language);

    // Every text-changing command, by the action name the menus send.
    static const QStringList& actionNames();
    static bool handles(const QString& action) { return actionNames().contains(action); }
    // The undo step's name of an action; empty for an unknown one.
    static QString undoName(const QString& action);

    // Runs one command. argument: the two strings of "surroundSelection:", the pattern of
    // "patternSort:", the body of "insertSnippet:".
    Outcome run(const QString& action, const QVariant& argument = {});
    // Runs a command as run() does, except a case, width or sort command on a text of
    // preparedLength units or more: its edit is worked out on a queue over a snapshot of the text,
    // and preparing is returned. done(outcome) follows on the main thread, the edit committed only
    // while the document still holds the text it was prepared on (else stale); nothing follows
    // once the token is cancelled. The runner must be held by a shared pointer.
    Outcome runPrepared(const QString& action, const QVariant& argument, CancellationTokenPtr token,
                        std::function<void(Outcome)> done);

    // The commands whose edit follows from the text and the selections alone, and that edit over
    // any reader of the text (nullopt for other commands).
    static bool canPrepare(const QString& action);
    static std::optional<CommandEdit> prepare(const QString& action, const QVariant& argument, const TextReader& text,
                                              const std::vector<TextRange>& selections);

    // The selections after the last command that changed text (a caret after each replacement,
    // or what the command chose), else the ones given.
    const std::vector<TextRange>& selections() const { return selections_; }
    // Whether the last command chose its selections itself (surround, snippets with a caret mark).
    bool choseSelections() const { return choseSelections_; }

private:
    Outcome commit(const CommandEdit& edit, const QString& action, std::optional<std::vector<TextRange>> chosen = {});
    Outcome replaceBlocks(const QString& action, const std::function<QString(const QString&)>& transform);
    Outcome surround(const QString& open, const QString& close, const QString& action);
    // Strips the markers from selections already wrapped in them (spaces around kept), else wraps.
    Outcome toggleBlockComment(const QString& open, const QString& close, const QString& action);

    KoriDocument& document_;
    std::vector<TextRange> selections_;
    EditInitiator* initiator_;
    Indentation indentation_;
    std::unique_ptr<SyntaxLanguage> language_;
    bool choseSelections_ = false;
};

}  // namespace korimado
