#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace korimado {

class AppleEventManager;
class ApplicationDelegate;
class KoriDocument;
class ScriptEventDispatcher;
class SessionEnd;

// What one start of the program puts together once Qt runs and no other program took its files:
// the application delegate, the scripts' way to the documents (the same way a later start's files
// come in), and the end of the user's session. The entry point keeps only the flags and the hand-over.
class ProgramWiring {
public:
    // events: where the scripts' events arrive. beforeImmediateExit: what must still happen when
    // the session ends the program on the spot.
    ProgramWiring(const QStringList& arguments, AppleEventManager& events,
                  std::function<void()> beforeImmediateExit = {});
    ~ProgramWiring();
    ProgramWiring(const ProgramWiring&) = delete;
    ProgramWiring& operator=(const ProgramWiring&) = delete;

    // Finishes launching with the command line's files. False when the session ended meanwhile:
    // the event loop is not to be started.
    bool launch();

    ApplicationDelegate& delegate() const { return *delegate_; }
    // Null when the dictionary the program ships could not be read.
    ScriptEventDispatcher* scripting() const { return scripting_.get(); }
    SessionEnd& sessionEnd() const { return *sessionEnd_; }

    // The documents as scripts count them: front to back, as their windows are stacked now, so
    // that "document 1" and a command without a target mean the one the user sees.
    static std::vector<KoriDocument*> scriptDocuments();
    // Files from a script or a later start. The sender waits for the answer, so it goes first and
    // the opening (with any alert it shows) comes on the next turn of the event loop; without
    // files the front window comes up.
    void openFromScript(const QStringList& paths);
    // A script's quit takes the menu command's road: unsaved changes are asked about.
    static void quitFromScript();

private:
    QStringList arguments_;
    std::unique_ptr<ApplicationDelegate> delegate_;
    std::unique_ptr<ScriptEventDispatcher> scripting_;
    std::unique_ptr<SessionEnd> sessionEnd_;
    // Owns the queued openings: none runs once the wiring is gone.
    std::unique_ptr<QObject> pending_;
};

}  // namespace korimado
