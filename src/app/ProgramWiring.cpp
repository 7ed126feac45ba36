/*
 * Builds one start's application delegate from the arguments, a script event dispatcher when the
 * bundled dictionary loads, and a SessionEnd over the delegate's documents. Scripts open files
 * through zero-delay timers whose context object is pending_, so the destructor deletes that
 * object first and any queued opening is dropped. launch then runs the delegate's launch steps in
 * order.
 */
#include "app/ProgramWiring.h"

#include "app/ApplicationDelegate.h"
#include "app/DocumentStacking.h"
#include "app/SessionEnd.h"
#include "document/KoriDocument.h"
#include "document/KoriDocumentController.h"
#include "platform/documents/DocumentController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/WindowController.h"
#include "scripting/objects/ScriptEventDispatcher.h"

#include <QObject>
#include <QTimer>

namespace korimado {

ProgramWiring::ProgramWiring(const QStringList& arguments, AppleEventManager& events,
                             std::function<void()> beforeImmediateExit)
    : arguments_(arguments), delegate_(std::make_unique<ApplicationDelegate>(arguments)), pending_(std::make_unique<QObject>())
{
    // Without a readable dictionary no dispatcher is made and scripting_ stays null, but
    // session-end handling is still set up below.
    if (std::optional<ScriptingDictionary> dictionary =
            ScriptingDictionary::load(Bundle::main().path(QStringLiteral("Korimado"), QStringLiteral("sdef")))) {
        // The lambda captures this, so the dispatcher must not outlive this object.
        scripting_ = std::make_unique<ScriptEventDispatcher>(
            std::move(*dictionary), &ProgramWiring::scriptDocuments,
            [this](const QStringList& paths) { openFromScript(paths); }, &ProgramWiring::quitFromScript);
        scripting_->install(events);
    }
    // Logout, shutdown or a kill: the edits since the last autosave tick are written first.
    sessionEnd_ = std::make_unique<SessionEnd>(delegate_->documents(), std::move(beforeImmediateExit));
}

ProgramWiring::~ProgramWiring()
{
    // The queued openings capture this and use delegate_, so their context goes before delegate_.
    pending_.reset();
    scripting_.reset();
    delegate_.reset();
}

bool ProgramWiring::launch()
{
    delegate_->applicationWillFinishLaunching();
    delegate_->openFiles(ApplicationDelegate::fileArguments(arguments_));
    delegate_->applicationDidFinishLaunching();
    // True unless SessionEnd began ending the program during the launch steps above.
    return !sessionEnd_->isEnding();
}

std::vector<KoriDocument*> ProgramWiring::scriptDocuments()
{
    DocumentController* controller = DocumentController::shared();
    // With no shared controller, scripts see an empty document list.
    return controller ? DocumentStacking::frontToBack(controller->documents()) : std::vector<KoriDocument*>();
}

void ProgramWiring::openFromScript(const QStringList& paths)
{
    QTimer::singleShot(0, pending_.get(), [this, paths] {
        delegate_->openFiles(paths);
        const std::vector<KoriDocument*> open = scriptDocuments();
        // A bare open with no paths only raises the frontmost document's first window. The guards
        // cover having no documents and a document without window controllers.
        if (paths.isEmpty() && !open.empty() && !open.front()->windowControllers().empty())
            open.front()->windowControllers().front()->showWindow();
    });
}

void ProgramWiring::quitFromScript()
{
    ActionDispatcher& actions = ActionDispatcher::shared();
    // The action is sent to the application delegate explicitly rather than to the current
    // responder.
    actions.sendAction(QStringLiteral("terminate:"), actions.applicationDelegate(), nullptr);
}

}  // namespace korimado
