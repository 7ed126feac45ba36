/*
 * Answers the program's scripting events: it opens files, gets, sets and counts objects, tests
 * whether they exist, and runs the dictionary's commands on documents and their selections. Every
 * event goes from handle through handleNow. Object specifiers are resolved into a Target,
 * innermost container first. get, set and count then act on that Target, and other commands go to
 * the method the target's class names for them. A command whose document work finishes later
 * returns false up the chain, and its reply is delivered through done. Document IDs are kept on
 * the documents themselves, so every dispatcher instance sees the same ones.
 */
#include "scripting/objects/ScriptEventDispatcher.h"

#include "document/KoriDocument.h"
#include "platform/events/AppleEventManager.h"
#include "platform/ui/WindowSheet.h"
#include "scripting/objects/ScriptableDocument.h"
#include "scripting/objects/ScriptableSelection.h"
#include "scripting/text/ScriptCommand.h"
#include "scripting/text/ScriptErrors.h"
#include "scripting/console/ScriptConsole.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace korimado {

namespace {

using D = EventDescriptor;

// Event classes, event IDs and descriptor codes that incoming events and specifiers are compared
// with.
constexpr FourCharCode coreClass = fourCharCode("core");
constexpr FourCharCode getID = fourCharCode("getd");
constexpr FourCharCode setID = fourCharCode("setd");
constexpr FourCharCode countID = fourCharCode("cnte");
constexpr FourCharCode existsID = fourCharCode("doex");
constexpr FourCharCode openClass = fourCharCode("aevt");
constexpr FourCharCode openID = fourCharCode("odoc");
constexpr FourCharCode reopenID = fourCharCode("rapp");
constexpr FourCharCode quitID = fourCharCode("quit");
constexpr FourCharCode documentCode = fourCharCode("docu");
constexpr FourCharCode propertyCode = fourCharCode("prop");
constexpr FourCharCode selectionCode = fourCharCode("sele");
constexpr FourCharCode keyData = fourCharCode("data");
constexpr FourCharCode keyClass = fourCharCode("kocl");

// Class names as the scripting dictionary lists them; property() uses them to pick the class whose
// properties a target reads.
const QString applicationClass = QStringLiteral("application");
const QString documentClass = QStringLiteral("document");
const QString selectionClass = QStringLiteral("text selection");
// Name of the dynamic property each document carries its script ID under.
const char* const idProperty = "korimadoScriptID";

// The bytes of text in UTF-8, counted without making them.
qint64 utf8Size(QStringView text)
{
    // Counting this way avoids building a UTF-8 copy of a text that may be tens of megabytes. For
    // example, "aé€" gives 1 + 2 + 3 = 6.
    qint64 size = 0;
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        // A surrogate pair is four bytes, two for each half.
        size += code < 0x80 ? 1 : code < 0x800 || unit.isSurrogate() ? 2 : 3;
    }
    return size;
}

// The bus takes a value as large as the largest file, with room for the rest of its event.
static_assert(AppleEventManager::maximumEventSize == KoriDocument::maximumFileSize + (qint64(1) << 20));

// A text no file of which Korimado would open again is not taken as a value.
std::optional<QString> tooLargeValue(const D& data)
{
    // Values that are not text are never refused here.
    const std::optional<QString> text = data.toText();
    // One UTF-16 unit is at most three UTF-8 bytes, so a text of at most a third of the limit in
    // units cannot exceed the limit; only longer texts are measured.
    if (!text || text->size() <= KoriDocument::maximumFileSize / 3) return std::nullopt;
    const qint64 size = utf8Size(*text);
    if (size <= KoriDocument::maximumFileSize) return std::nullopt;
    // QLocale::c() omits group separators by default, and clearing the options turns them on, so
    // 70000000 bytes is shown as 70,000,000.
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions({});
    return QStringLiteral("値が大きすぎます。%1バイトのテキストは、この版で開けるファイルの上限（64 MiB）を超えます。")
        .arg(grouped.toString(size));
}

}  // namespace

// What a specifier resolves to. The default value is the application itself. A selection or
// property target keeps the document it belongs to.
struct ScriptEventDispatcher::Target {
    enum class Kind { application, document, selection, property } kind = Kind::application;
    // Null only for the application and for its own properties.
    KoriDocument* document = nullptr;
    bool inSelection = false;  // for a property: of the selection rather than the document
    // The property's four-character code; used only when kind is property.
    FourCharCode property = 0;
    bool inApplication = false;  // for a property: of the application itself
};

ScriptEventDispatcher::ScriptEventDispatcher(ScriptingDictionary dictionary, DocumentList documents, FileOpener openFiles,
                                             Quitter quit)
    : dictionary_(std::move(dictionary)), documents_(std::move(documents)), openFiles_(std::move(openFiles)),
      quit_(std::move(quit))
{
}

// The installed handlers capture this, so they are removed before the dispatcher goes away.
ScriptEventDispatcher::~ScriptEventDispatcher()
{
    uninstall();
}

// IDs are handed out from one counter shared by all documents, starting at 1, the first time a
// document is asked for one. The ID is stored on the document, so it stays the same for as long as
// the document lives.
qint64 ScriptEventDispatcher::documentID(const KoriDocument& document)
{
    static qint64 next = 1;
    QVariant id = document.property(idProperty);
    if (!id.isValid()) {
        id = next++;
        // Storing the ID changes only a dynamic property, not the document's content, so a const
        // reference is enough for callers.
        const_cast<KoriDocument&>(document).setProperty(idProperty, id);
    }
    return id.toLongLong();
}

void ScriptEventDispatcher::install(AppleEventManager& manager)
{
    // Installing again, on the same or another manager, first removes every handler installed
    // before.
    uninstall();
    manager_ = &manager;
    // Each handler defers its reply, so a command may answer after the handler returns. Each pair
    // is recorded so uninstall can remove exactly these handlers.
    const auto add = [&](FourCharCode eventClass, FourCharCode eventID) {
        manager.setEventHandler(eventClass, eventID, AppleEventManager::DeferringHandler([this](const AppleEvent& event, auto done) {
                                    handle(event, std::move(done));
                                }));
        installed_.emplace_back(eventClass, eventID);
    };
    for (const ScriptingDictionary::Command& command : dictionary_.commands())
        add(command.eventClass, command.eventID);
    // The open and reopen events are not commands of the dictionary, but handleNow answers them
    // itself.
    add(openClass, openID);
    add(openClass, reopenID);
}

void ScriptEventDispatcher::uninstall()
{
    // Does nothing when not installed, so calling it twice, or from the destructor after an
    // explicit call, is harmless.
    if (!manager_)
        return;
    for (const auto& [eventClass, eventID] : installed_)
        manager_->removeEventHandler(eventClass, eventID);
    installed_.clear();
    manager_ = nullptr;
}

void ScriptEventDispatcher::handle(const AppleEvent& event, std::function<void(AppleEvent reply)> done)
{
    AppleEvent reply = AppleEvent::reply();
    // When handleNow returns false, the deferred work keeps done and calls it itself; calling it
    // here as well would send two replies.
    if (handleNow(event, reply, done))
        done(std::move(reply));
}

bool ScriptEventDispatcher::handleNow(const AppleEvent& event, AppleEvent& reply, const std::function<void(AppleEvent reply)>& done)
{
    if (event.eventClass() == openClass && (event.eventID() == openID || event.eventID() == reopenID)) {
        QStringList paths;
        if (const D* direct = event.directObject()) {
            // A list gives one path per item. Any other descriptor is treated as a single item.
            // Items that do not convert to text are skipped.
            for (const D::Item& item : direct->type() == D::typeList ? direct->items() : std::vector<D::Item>{{0, *direct}}) {
                if (const std::optional<QString> path = item.value.toText())
                    paths.append(*path);
            }
        }
        // Called even with no paths, as for a reopen without a direct object.
        if (openFiles_)
            openFiles_(paths);
        return true;
    }
    if (event.eventClass() == coreClass) {
        switch (event.eventID()) {
        case getID: get(event, reply); return true;
        case setID: set(event, reply); return true;
        case countID: count(event, reply); return true;
        case existsID: {
            // The resolution error goes to a reply that is thrown away, so an object that cannot
            // be found answers false rather than an error.
            Target target;
            AppleEvent ignored = AppleEvent::reply();
            reply.setDirectObject(D::boolean(resolve(event.directObject(), target, ignored)));
            return true;
        }
        default: break;
        }
    }
    // Anything else is run only if the dictionary declares it; any other event is answered as not
    // supported.
    if (const ScriptingDictionary::Command* found = dictionary_.command(event.eventClass(), event.eventID()))
        return command(*found, event, reply, done);
    reply.setError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
    return true;
}

// Resolves recursively from the outermost specifier down: its container (keyFrom) is resolved
// first, and a missing or null specifier means the application. It returns false with the error
// already set in reply.
bool ScriptEventDispatcher::resolve(const EventDescriptor* specifier, Target& target, AppleEvent& reply) const
{
    if (!specifier || specifier->type() == D::typeNull) {
        target = Target();
        return true;
    }
    if (!specifier->isObjectSpecifier()) {
        reply.setError(ScriptErrors::cannotCoerce, QStringLiteral("オブジェクトを指定してください。"));
        return false;
    }
    const D* want = specifier->value(D::keyWant);
    const D* form = specifier->value(D::keyForm);
    const D* seld = specifier->value(D::keySeld);
    if (!want || !form || !seld || !want->toCode() || !form->toCode()) {
        reply.setError(ScriptErrors::cannotCoerce, QStringLiteral("オブジェクトの指定が不完全です。"));
        return false;
    }
    Target container;
    if (!resolve(specifier->value(D::keyFrom), container, reply))
        return false;
    const auto missing = [&] {
        reply.setError(ScriptErrors::noSuchObject, ScriptErrors::noSuchObjectMessage);
        return false;
    };

    if (*form->toCode() == propertyCode) {
        const std::optional<FourCharCode> code = seld->toCode();
        // Properties have no properties of their own.
        if (!code || container.kind == Target::Kind::property)
            return missing();
        // An application property exists only if the application class of the dictionary declares
        // it.
        if (container.kind == Target::Kind::application) {
            target = Target();
            target.kind = Target::Kind::property;
            target.inApplication = true;
            target.property = *code;
            return property(target) ? true : missing();
        }
        target = container;
        // The selection of a document is a target of its own, not a property value, so it can
        // contain properties and be given commands.
        if (container.kind == Target::Kind::document && *code == selectionCode) {
            target.kind = Target::Kind::selection;
            return true;
        }
        target.kind = Target::Kind::property;
        // The target keeps the document of its container, whether that container is the document
        // or its selection.
        target.inSelection = container.kind == Target::Kind::selection;
        target.property = *code;
        if (!property(target))
            return missing();
        return true;
    }

    // Besides properties, only documents of the application can be specified.
    if (*want->toCode() != documentCode || container.kind != Target::Kind::application)
        return missing();
    const std::vector<KoriDocument*> documents = documents_ ? documents_() : std::vector<KoriDocument*>();
    KoriDocument* found = nullptr;
    const FourCharCode how = *form->toCode();
    if (how == fourCharCode("name")) {
        const std::optional<QString> name = seld->toText();
        for (KoriDocument* document : documents) {
            const QString fileName = QFileInfo(document->fileURL()).fileName();
            // An unsaved document has no file name, so it is matched by its display name instead.
            // The first match in front-to-back order wins.
            if (name && (fileName == *name || (fileName.isEmpty() && document->displayName() == *name))) {
                found = document;
                break;
            }
        }
    } else if (how == fourCharCode("indx")) {
        const std::optional<qint64> index = seld->toInteger();
        const qint64 count = qint64(documents.size());
        if (index && *index != 0) {
            // Index 1 is the frontmost document and negative indexes count from the back. With 3
            // documents, -1 gives 2, the last one, while 4 or -4 fall outside and 0 is never
            // valid.
            const qint64 at = *index > 0 ? *index - 1 : count + *index;
            if (at >= 0 && at < count)
                found = documents[size_t(at)];
        }
    } else if (how == fourCharCode("ID  ")) {
        const std::optional<qint64> id = seld->toInteger();
        for (KoriDocument* document : documents) {
            // Comparing calls documentID, which gives an ID to any document that had none yet.
            if (id && documentID(*document) == *id) {
                found = document;
                break;
            }
        }
    } else {
        reply.setError(ScriptErrors::cannotCoerce, QStringLiteral("この形式では書類を指定できません。"));
        return false;
    }
    if (!found)
        return missing();
    target.kind = Target::Kind::document;
    target.document = found;
    return true;
}

// Null when the dictionary lacks the class or the class lacks the property code.
const ScriptingDictionary::Property* ScriptEventDispatcher::property(const Target& target) const
{
    const ScriptingDictionary::Class* owner = dictionary_.classNamed(
        target.inApplication ? applicationClass : target.inSelection ? selectionClass : documentClass);
    return owner ? owner->property(target.property) : nullptr;
}

// Documents are always referred to by ID, which stays fixed while the document is open, unlike its
// index or name. A selection is referred to as the selection property of that document specifier.
// Only document and selection targets are passed in.
EventDescriptor ScriptEventDispatcher::specifierOf(const Target& target) const
{
    const D document = D::objectSpecifier(documentCode, fourCharCode("ID  "), D::integer(documentID(*target.document)), D());
    if (target.kind == Target::Kind::document)
        return document;
    return D::objectSpecifier(propertyCode, propertyCode, D::typeCode(selectionCode), document);
}

std::optional<EventDescriptor> ScriptEventDispatcher::applicationValue(const QString& key)
{
    if (key == QLatin1String("name"))
        return D::text(QCoreApplication::applicationName());
    if (key == QLatin1String("version"))
        return D::text(QCoreApplication::applicationVersion());
    return std::nullopt;
}

void ScriptEventDispatcher::get(const AppleEvent& event, AppleEvent& reply) const
{
    Target target;
    if (!resolve(event.directObject(), target, reply))
        return;
    switch (target.kind) {
    // Getting the application itself answers a specifier for every open document, frontmost first.
    case Target::Kind::application: {
        std::vector<D> documents;
        for (KoriDocument* document : documents_ ? documents_() : std::vector<KoriDocument*>())
            documents.push_back(specifierOf(Target{Target::Kind::document, document, false, 0}));
        reply.setDirectObject(D::list(std::move(documents)));
        return;
    }
    case Target::Kind::document:
    case Target::Kind::selection:
        // A document or selection is answered as a reference to it, not its contents.
        reply.setDirectObject(specifierOf(target));
        return;
    case Target::Kind::property: {
        // Not null: resolve returned true only after property() had found this entry.
        const ScriptingDictionary::Property* found = property(target);
        std::optional<D> value;
        // The document ID is answered here rather than by ScriptableDocument, since the dispatcher
        // hands out the IDs.
        if (target.inApplication)
            value = applicationValue(found->key);
        else if (target.property == fourCharCode("ID  ") && !target.inSelection)
            value = D::integer(documentID(*target.document));
        else if (target.inSelection)
            value = ScriptableSelection(target.document).value(found->key);
        else
            value = ScriptableDocument(target.document).value(found->key);
        if (!value) {
            reply.setError(ScriptErrors::noSuchObject, ScriptErrors::noSuchObjectMessage);
            return;
        }
        reply.setDirectObject(std::move(*value));
        return;
    }
    }
}

void ScriptEventDispatcher::set(const AppleEvent& event, AppleEvent& reply)
{
    Target target;
    if (!resolve(event.directObject(), target, reply))
        return;
    const D* data = event.parameter(keyData);
    // Only properties can be set, and only with a data parameter.
    if (target.kind != Target::Kind::property || !data) {
        reply.setError(ScriptErrors::cannotCoerce, QStringLiteral("設定できる値ではありません。"));
        return;
    }
    const ScriptingDictionary::Property* found = property(target);
    if (found->readOnly) {
        reply.setError(ScriptErrors::readOnly, ScriptErrors::readOnlyMessage);
        return;
    }
    // The size is checked before the value reaches the document or its selection.
    if (const std::optional<QString> refusal = tooLargeValue(*data)) {
        reply.setError(ScriptErrors::failed, *refusal);
        return;
    }
    if (target.inSelection) {
        if (!ScriptableSelection(target.document).setValue(found->key, *data))
            reply.setError(ScriptErrors::readOnly, ScriptErrors::readOnlyMessage);
        return;
    }
    ScriptableDocument document(target.document);
    // Even when setValue accepts the value, the document may report a refusal, with its own number
    // and message; that becomes the reply's error.
    if (!document.setValue(found->key, *data))
        reply.setError(ScriptErrors::readOnly, ScriptErrors::readOnlyMessage);
    else if (const auto& refusal = document.refusal())
        reply.setError(refusal->number, refusal->message);
}

void ScriptEventDispatcher::count(const AppleEvent& event, AppleEvent& reply) const
{
    Target target;
    if (!resolve(event.directObject(), target, reply))
        return;
    const D* each = event.parameter(keyClass);
    // Only documents of the application can be counted; a missing class parameter means documents.
    if (target.kind != Target::Kind::application || (each && each->toCode() != documentCode)) {
        reply.setError(ScriptErrors::cannotCoerce, QStringLiteral("数えられる要素ではありません。"));
        return;
    }
    // Zero when there is no document list.
    reply.setDirectObject(D::integer(documents_ ? qint64(documents_().size()) : 0));
}

bool ScriptEventDispatcher::command(const ScriptingDictionary::Command& found, const AppleEvent& event, AppleEvent& reply,
                                    const std::function<void(AppleEvent reply)>& done)
{
    // The parameters are collected from the event by the dictionary's rules for this command,
    // before any target is resolved.
    ScriptCommand script(found.name, event.directObject() ? std::optional<D>(*event.directObject()) : std::nullopt,
                         dictionary_.arguments(found, event));

    // The console command needs no target and is handled before resolution; title and timestamp
    // default to false.
    if (found.implementationClass == QLatin1String("KoriConsoleCommand")) {
        // Any value is written: one that is not a text as its description, none as an empty line.
        const QString text = event.directObject() ? ScriptCommand::description(*event.directObject()) : QString();
        ScriptConsole::shared().append(text, script.boolean(QStringLiteral("title")).value_or(false),
                                       script.boolean(QStringLiteral("timestamp")).value_or(false));
        return true;
    }
    if (found.eventClass == openClass && found.eventID == quitID) {
        quit(script, reply);
        return true;
    }

    Target target;
    // A text direct parameter is the command's argument, not an object, so it is not resolved and
    // the target stays the application.
    const D* direct = found.directParameterType == QLatin1String("text") ? nullptr : event.directObject();
    if (!resolve(direct, target, reply))
        return true;
    if (target.kind == Target::Kind::application) {
        // Without a target a command acts on the frontmost document.
        const std::vector<KoriDocument*> documents = documents_ ? documents_() : std::vector<KoriDocument*>();
        if (documents.empty()) {
            reply.setError(ScriptErrors::noSuchObject, QStringLiteral("書類が開いていません。"));
            return true;
        }
        // The command acts on the frontmost document's selection when its direct parameter type is
        // the selection class, and on the document otherwise.
        target.kind = found.directParameterType == selectionClass ? Target::Kind::selection : Target::Kind::document;
        target.document = documents.front();
    }
    const ScriptingDictionary::Class* owner =
        dictionary_.classNamed(target.kind == Target::Kind::selection ? selectionClass : documentClass);
    // A property has no methods, so a command on one, like a method the class does not name, is
    // answered as not supported.
    const QString method = owner && target.kind != Target::Kind::property ? owner->method(found.name) : QString();
    if (method.isEmpty()) {
        reply.setError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
        return true;
    }
    // An error and a value can both be placed in the same reply.
    const auto answer = [](AppleEvent& reply, std::optional<D> value, const ScriptCommand& script) {
        if (script.errorNumber() != 0)
            reply.setError(script.errorNumber(), script.errorString());
        if (value)
            reply.setDirectObject(std::move(*value));
    };
    // For such methods the reply is built in the completion. done is copied into it, since the
    // reference passed here is gone by then.
    if (target.kind == Target::Kind::document && ScriptableDocument::answersLater(method)) {
        ScriptableDocument(target.document).performLater(method, std::move(script), [answer, done](std::optional<D> value, const ScriptCommand& script) {
            AppleEvent reply = AppleEvent::reply();
            answer(reply, std::move(value), script);
            done(std::move(reply));
        });
        // Tells handle not to send the empty reply it holds.
        return false;
    }
    std::optional<D> value;
    // Selection methods return no value, so only the script's error, if any, reaches the reply.
    if (target.kind == Target::Kind::selection)
        ScriptableSelection(target.document).perform(method, script);
    else
        value = ScriptableDocument(target.document).perform(method, script);
    answer(reply, std::move(value), script);
    return true;
}

void ScriptEventDispatcher::quit(ScriptCommand& script, AppleEvent& reply)
{
    if (!quit_) {
        reply.setError(ScriptErrors::notSupported, ScriptErrors::notSupportedMessage);
        return;
    }
    // Events are served inside a dialog's own loop, whose opener may hold any window.
    if (WindowSheet::isAnyOpen()) {
        reply.setError(ScriptErrors::dialogOpen, ScriptableDocument::dialogOpenQuitMessage);
        return;
    }
    // Without saveOptions the choice of what to do is left to quit_. Any value other than "ask" or
    // "yes" closes the documents without saving.
    const QString saving = script.text(QStringLiteral("saveOptions")).value_or(QStringLiteral("ask"));
    if (saving != QLatin1String("ask")) {
        // QPointer entries become null when a document is destroyed while another is saved or
        // closed, so such documents are skipped.
        std::vector<QPointer<KoriDocument>> documents;
        for (KoriDocument* document : documents_ ? documents_() : std::vector<KoriDocument*>())
            documents.emplace_back(document);
        // Saving stops at the first failure, and then nothing quits.
        if (saving == QLatin1String("yes")) {
            for (const QPointer<KoriDocument>& document : documents) {
                // Only edited documents are saved; the save's error in the script becomes the
                // reply's error.
                if (document && document->isDocumentEdited() && !ScriptableDocument(document).save(script)) {
                    reply.setError(script.errorNumber(), script.errorString());
                    return;
                }
            }
        }
        for (const QPointer<KoriDocument>& document : documents)
            if (document)
                document->close();
    }
    // The reply goes out before the program ends, and the questions quitting asks come up only
    // once no other dialog is open.
    WindowSheet::afterAllClosed(quit_);
}

}  // namespace korimado
