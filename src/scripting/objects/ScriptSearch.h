#pragma once

#include "platform/events/EventDescriptor.h"
#include "scripting/text/ScriptCommand.h"

#include <QString>

#include <functional>
#include <optional>

namespace korimado {

class KoriDocument;

// The find and replace commands of scripts. The search runs off the main thread, as the find
// panel's does, and the command is answered when it ends: the window and other events go on
// meanwhile. What a search found is applied only to the text it searched; when the text was
// edited meanwhile, the search runs again on the new one.
class ScriptSearch {
public:
    // The reply value, or none; any error is set on the command. Called once, on the main thread.
    using Completion = std::function<void(std::optional<EventDescriptor> value, const ScriptCommand& command)>;

    // Searches on texts edited while they ran before the command gives up.
    static constexpr int maximumAttempts = 3;
    static inline const QString keptChangingMessage =
        QStringLiteral("検索しているあいだに書類が変更され続けたため、中止しました。");

    // Main thread. find answers whether a match was selected; replace how many matches it
    // replaced, in one undo step.
    static void find(KoriDocument* document, ScriptCommand command, Completion done);
    static void replace(KoriDocument* document, ScriptCommand command, Completion done);

private:
    struct Run;
    static void start(const std::shared_ptr<Run>& run);
    struct Found;
    static void finish(const std::shared_ptr<Run>& run, const Found& found);
};

}  // namespace korimado
