// The preview's web engine, built as a module of its own and loaded with the first preview shown.
// It links to Qt alone: what it needs of the program arrives through PreviewBrowser::Host.
#include "preview/PreviewBrowser.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <atomic>

namespace korimado {

namespace {

// Once, before the engine's first profile and view. The scheme registry locks when the first
// profile is made. The view draws through a software scene graph: an OpenGL one would make the
// window it joins switch to an OpenGL surface, which replaces the window's native window (keys in
// flight are lost, the input method lets go) and puts every later paint of the editor through
// OpenGL.
void prepareEngine()
{
    static const bool prepared = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QWebEngineUrlScheme entry(PreviewBrowser::scheme);
        entry.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        entry.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(entry);
        return true;
    }();
    (void)prepared;
}

// Each browser's pages live under a host of its own, "b<n>.local" for the program's "local": the
// one renderer keeps what it loaded by address, and two windows' "pic.png" are two files.
QUrl ownAddress(const QUrl& url, const QString& own)
{
    if (url.scheme() != QLatin1String(PreviewBrowser::scheme) || url.host() != QLatin1String(PreviewBrowser::host)) return url;
    QUrl mapped(url);
    mapped.setHost(own);
    return mapped;
}

QUrl programAddress(const QUrl& url)
{
    if (url.scheme() != QLatin1String(PreviewBrowser::scheme)
        || !url.host().endsWith(QLatin1Char('.') + QLatin1String(PreviewBrowser::host))) {
        return url;
    }
    QUrl mapped(url);
    mapped.setHost(QLatin1String(PreviewBrowser::host));
    return mapped;
}

// Called on the engine's network thread. One per page, so that each counts its own.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (PreviewBrowser::allowsRequest(info.requestUrl())) return;
        ++blocked;
        info.block(true);
    }

    std::atomic<int> blocked{0};
};

class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void add(const QString& own, const PreviewBrowser::Host* host) { hosts_.insert(own, host); }
    void remove(const QString& own) { hosts_.remove(own); }
    bool empty() const { return hosts_.isEmpty(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // An address of no browser of ours, or of one gone since, gets nothing; nor does a page
        // asking for another browser's files.
        const QString own = job->requestUrl().host();
        const PreviewBrowser::Host* host = hosts_.value(own);
        const QUrl from = job->initiator();
        if (!host || !host->request || (from.scheme() == QLatin1String(PreviewBrowser::scheme) && from.host() != own)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The engine deletes a job it stops: the pointer then answers nothing.
        QPointer<QWebEngineUrlRequestJob> pending(job);
        host->request(programAddress(job->requestUrl()), [pending](const PreviewBrowser::Answer& answer) {
            if (!pending) return;
            switch (answer.status) {
            case PreviewBrowser::Answer::Status::served: {
                // The buffer must outlive the job's reading of it.
                auto* buffer = new QBuffer(pending);
                buffer->setData(answer.data);
                buffer->open(QIODevice::ReadOnly);
                QByteArray type = answer.mimeType;
                if (type.startsWith("text/")) type += ";charset=utf-8";
                pending->reply(type, buffer);
                break;
            }
            case PreviewBrowser::Answer::Status::refused: pending->fail(QWebEngineUrlRequestJob::RequestDenied); break;
            case PreviewBrowser::Answer::Status::failed: pending->fail(QWebEngineUrlRequestJob::RequestFailed); break;
            }
        });
    }

private:
    QHash<QString, const PreviewBrowser::Host*> hosts_;
};

// One profile for every preview, while any exists: the engine never lets pages of two profiles
// share a renderer, so a profile per window was a renderer per window (about 50 MB each). No
// storage name: an off-the-record profile keeps nothing on disk.
class SharedProfile {
public:
    static QWebEngineProfile* join(const QString& own, const PreviewBrowser::Host* host)
    {
        if (!profile_) {
            profile_ = new QWebEngineProfile;
            handler_ = new SchemeHandler(profile_);
            profile_->installUrlSchemeHandler(QByteArray(PreviewBrowser::scheme), handler_);
        }
        handler_->add(own, host);
        return profile_;
    }

    // After the browser's pages are gone; the last one out deletes the profile.
    static void leave(const QString& own)
    {
        if (!handler_) return;
        handler_->remove(own);
        if (!handler_->empty()) return;
        delete profile_;
        profile_ = nullptr;
        handler_ = nullptr;
    }

private:
    static inline QWebEngineProfile* profile_ = nullptr;
    static inline SchemeHandler* handler_ = nullptr;  // the profile's child
};

// Offers an http or https link to the host, after the engine's callback has returned: a dialog
// must not run inside it.
void offerLink(QObject* context, const PreviewBrowser::Host& host, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return;
    QMetaObject::invokeMethod(context, [&host, url] {
        if (host.linkActivated) host.linkActivated(url);
    }, Qt::QueuedConnection);
}

// Stands for the window a link with a target (target="_blank") asks for. It is never shown: the
// address it is sent to is offered as any other link, and the page goes.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(QWebEngineProfile* profile, QObject* parent, const PreviewBrowser::Host& host)
        : QWebEnginePage(profile, parent), host_(host)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (!done_) {
            done_ = true;
            offerLink(parent(), host_, url);
            deleteLater();
        }
        return false;
    }

private:
    const PreviewBrowser::Host& host_;
    bool done_ = false;
};

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent, const PreviewBrowser::Host& host, const PreviewBrowser::Kind& kind)
        : QWebEnginePage(profile, parent), host_(host), kind_(kind)
    {
    }

protected:
    // The program keeps no log: what a page says on its console goes nowhere.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        const bool link = type == NavigationTypeLinkClicked;
        if (link) offerLink(this, host_, url);
        return PreviewBrowser::allowsNavigation(programAddress(url), link, kind_);
    }

    QWebEnginePage* createWindow(WebWindowType) override { return new NewWindowPage(profile(), this, host_); }

private:
    const PreviewBrowser::Host& host_;
    const PreviewBrowser::Kind& kind_;
};

class Browser final : public PreviewBrowser {
public:
    Browser(QWidget* parent, Host host) : host_(std::move(host))
    {
        prepareEngine();
        static quint64 browsers = 0;
        own_ = QStringLiteral("b%1.").arg(++browsers) + QLatin1String(PreviewBrowser::host);
        QWebEngineProfile* profile = SharedProfile::join(own_, &host_);

        view_ = new QWebEngineView(parent);
        auto* page = new Page(profile, view_, host_, kind_);
        interceptor_ = new Interceptor(page);
        page->setUrlRequestInterceptor(interceptor_);
        QWebEngineSettings* settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        view_->setPage(page);
        // Neither the engine's own menu (its "Back" would leave the preview blank) nor any history:
        // each page replaces the one before.
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool ok) {
            if (view_) view_->page()->history()->clear();
            if (host_.loadFinished) host_.loadFinished(ok);
        });
    }

    ~Browser() override
    {
        // Pages (the view's children) go before their profile.
        delete view_.data();
        SharedProfile::leave(own_);
    }

    QWidget* widget() override { return view_.data(); }

    void load(const QUrl& url, Kind kind, bool keepPosition) override
    {
        kind_ = kind;
        if (!view_) return;
        // The reader's place: the new page scrolls where the old one stood as soon as its
        // document is parsed, before it is first painted.
        QWebEngineScriptCollection& scripts = view_->page()->scripts();
        for (const QWebEngineScript& old : scripts.find(QLatin1String(positionScript))) scripts.remove(old);
        const QPointF at = view_->page()->scrollPosition();
        if (keepPosition && (at.x() > 0 || at.y() > 0)) {
            QWebEngineScript restore;
            restore.setName(QLatin1String(positionScript));
            restore.setWorldId(QWebEngineScript::ApplicationWorld);
            restore.setInjectionPoint(QWebEngineScript::DocumentReady);
            restore.setRunsOnSubFrames(false);
            restore.setSourceCode(QStringLiteral("window.scrollTo(%1, %2);").arg(at.x()).arg(at.y()));
            scripts.insert(restore);
        }
        view_->load(ownAddress(url, own_));
    }

    void setZoom(double factor) override
    {
        if (view_) view_->setZoomFactor(factor);
    }

    void setBackground(quint32 rgb) override
    {
        if (view_) view_->page()->setBackgroundColor(QColor::fromRgb(rgb));
    }

    void evaluate(const QString& script, std::function<void(const QVariant&)> done) override
    {
        if (!view_) return;
        QPointer<QWebEngineView> view(view_);
        view_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [view, done](const QVariant& value) {
            if (view && done) done(value);
        });
    }

    int blockedRequests() const override { return interceptor_ ? interceptor_->blocked.load() : 0; }

private:
    static constexpr const char* positionScript = "korimado-reading-position";

    Host host_;
    Kind kind_ = Kind::markdown;
    QString own_;  // this browser's host
    QPointer<Interceptor> interceptor_;  // the page's child
    QPointer<QWebEngineView> view_;  // a child of the parent widget
};

}  // namespace

}  // namespace korimado

extern "C" Q_DECL_EXPORT korimado::PreviewBrowser* korimado_makePreviewBrowser(QWidget* parent,
                                                                               korimado::PreviewBrowser::Host host)
{
    return new korimado::Browser(parent, std::move(host));
}
