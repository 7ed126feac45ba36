/*
 * Drives real editor windows through Qt and its web engine to check the preview pane. The checks
 * cover several behaviours: nothing of the engine loads until a window first paints, and a shown
 * page always matches the document's current revision. Network requests never leave the process,
 * while local files still load. Zoom, pinch, styled copy and the reader's scroll position stay
 * within bounds. Each test writes its documents into the fixture's temporary folder, opens windows
 * through test helpers, and waits with spinUntil or spinFor in a plain event loop. A loopback
 * CountingServer and the /proc scans in engineMapped and renderers observe the process from
 * outside, so the checks do not rest only on what the preview reports about itself.
 */
#include "window/EditorWindowController.h"

#include "support/WindowFixture.h"
#include "support/PageAnswers.h"
#include "support/TestSupport.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "preview/PreviewWebView.h"
#include "window/DetailPane.h"
#include "window/DetailPreview.h"
#include "window/SegmentedControl.h"
#include "window/StatusLine.h"
#include "commands/TextCommands.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

using namespace korimado;
using Mode = EditorWindowController::Mode;

namespace {

// WebEngine starves under QTest::qWaitFor: test::spinUntil waits in a plain event loop.
using test::spinUntil;
using test::spinFor;


// A server on the loopback address that only counts who connects, on a thread of its own so
// that it answers whatever the main thread does; it stops with the object, or after a minute.
class CountingServer {
public:
    // Binds to port 0 on the loopback address so the kernel picks a free port, then reads that
    // port back with getsockname. After that it starts the accept loop on its own thread.
    CountingServer()
    {
        // SOCK_CLOEXEC keeps processes started through exec, such as the engine's helper
        // processes, from inheriting the listening socket.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialising leaves sin_port at 0, which asks the kernel for an ephemeral port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        // getsockname needs the buffer size on entry and writes the real size back.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // Converts the port from network byte order; url() embeds this number.
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // 600 rounds of a 100 ms poll give the one-minute cap. stop_ is checked every round,
            // so the destructor waits about one poll timeout at most.
            for (int i = 0; i < 600 && !stop_; ++i) {
                pollfd p{fd_, POLLIN, 0};
                // Polling with a timeout, rather than blocking in accept, is what lets the loop
                // notice stop_.
                if (::poll(&p, 1, 100) > 0) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        // A connection counts as soon as it is accepted; nothing is read. Any
                        // attempt to reach the server therefore shows up, even a request that is
                        // never answered.
                        ++connections_;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~CountingServer()
    {
        // Set before join so the loop leaves within one poll round.
        stop_ = true;
        // The descriptor is closed only after the thread has finished, so the loop never polls a
        // closed descriptor.
        thread_.join();
        ::close(fd_);
    }
    // The path is appended as it is, without escaping; the tests pass plain file names.
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(path); }
    // Read on the main thread while the server thread increments it; the atomic makes that read
    // well defined.
    int connections() const { return connections_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Written by the destructor and read by the server thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

using test::pageAnswers;

// Whether this process has mapped the web engine's library.
bool engineMapped()
{
    // /proc/self/maps lists every file mapped into this process. A substring match tells whether
    // the engine's library has been loaded at all, independently of what the preview objects say.
    // If the file cannot be opened, the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Each test gets a fresh temporary folder in dir, and documents opened through open() are backed
// by real files in it.
class PreviewWindowTest : public ::testing::Test {
protected:
    // The test owns the returned document and passes it by reference to the window helpers.
    std::unique_ptr<KoriDocument> open(const QString& name, const QByteArray& bytes)
    {
        return test::readFileDocument(dir, name, bytes);
    }

    test::TempDir dir;
};

}  // namespace

TEST_F(PreviewWindowTest, NothingOfTheWebEngineBeforeTheFirstPaintThenEveryDocumentIsPreviewed)
{
    // In 原案 no preview is shown, so none is built and no engine starts.
    auto source = open(QStringLiteral("edit.c"), "int f(void);\n");
    EditorWindowController& editing = test::openDocumentWindow(*source);
    // Sets the edit-only mode before showing, so the window's first paint happens without a
    // preview pane.
    editing.setMode(Mode::edit);
    editing.showWindow();
    ASSERT_TRUE(spinUntil([&] { return editing.hasPainted(); }));
    // The 300 ms idle wait also catches a render started late by a timer.
    spinFor(300);
    EXPECT_EQ(editing.renderCount(), 0);
    EXPECT_FALSE(editing.web()->hasEngine());

    auto plain = open(QStringLiteral("main.c"), "int main(void) { return 0; }\n");
    EditorWindowController& window = test::openDocumentWindow(*plain);
    spinFor(300);
    EXPECT_FALSE(window.web()->hasEngine()) << "nothing before the window is on screen";
    // engineMapped is process-wide, so this also confirms that the first, already painted window
    // never loaded the library.
    EXPECT_FALSE(engineMapped()) << "nor the engine's library";
    EXPECT_EQ(window.renderCount(), 0);
    window.showWindow();
    // No mode was set for this window, so this checks the default a new window gets.
    EXPECT_EQ(window.mode(), Mode::split) << "two columns, the preview segment";
    // A plain file previews as Markdown right after its text is on screen, without an edit.
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }, 30000));
    EXPECT_TRUE(window.hasPainted());
    EXPECT_TRUE(window.web()->hasEngine());
    EXPECT_TRUE(engineMapped());
    // The page on screen was built from the document's current revision.
    EXPECT_EQ(window.previewRevision(), plain->revision());
    // The C source ends up as a paragraph inside main, which shows that the plain file went
    // through the Markdown path.
    EXPECT_TRUE(pageAnswers(window.web(), QStringLiteral("document.querySelector('main p').textContent"),
                            QStringLiteral("int main(void) { return 0; }")));
    EXPECT_EQ(window.previewStatus()->text(), QStringLiteral("ローカルプレビュー   HTMLとスクリプトは実行しません"));
}

TEST_F(PreviewWindowTest, BackgroundWorkOfANewWindowWaitsForItsFirstPaint)
{
    auto document = open(QStringLiteral("main.c"), "int main(void)\n{\n    return 0;\n}\n");
    EditorWindowController& window = test::openDocumentWindow(*document);
    // 400 ms of idle time shows that no timer starts statistics or parsing either.
    spinFor(400);
    const SyntaxModel& syntax = SyntaxModel::of(*document);
    // No statistics run has been scheduled yet on the status line.
    EXPECT_EQ(window.statusLine().statisticsSchedules(), 0u);
    EXPECT_TRUE(syntax.tokens().empty()) << "no full parse before the text is on screen";
    EXPECT_FALSE(syntax.parseInFlight());

    window.showWindow();
    ASSERT_TRUE(spinUntil([&] { return window.hasPainted(); }));
    // The full parse starts only after the first paint; the test waits until tokens exist.
    ASSERT_TRUE(spinUntil([&] { return !syntax.tokens().empty(); }));
    EXPECT_GT(window.statusLine().statisticsSchedules(), 0u);
}

TEST_F(PreviewWindowTest, DelaysAndTheStopAboveTwoMillionUnits)
{
    // The delay step is inclusive at 200,000 units: 200,000 gives 300 ms and 200,001 gives 800 ms.
    // With the second argument true, even 5,000,000 units give 0.
    EXPECT_EQ(DetailPreview::delay(200'000, false), 300);
    EXPECT_EQ(DetailPreview::delay(200'001, false), 800);
    EXPECT_EQ(DetailPreview::delay(5'000'000, true), 0);

    // ASCII bytes read as one UTF-16 unit each, so this document is exactly at the limit and must
    // still render.
    auto exact = open(QStringLiteral("exact.txt"), QByteArray(2'000'000, 'a'));
    EditorWindowController& window = test::openDocumentWindow(*exact);
    window.showWindow();
    ASSERT_TRUE(spinUntil([&] { return window.hasPainted(); }));
    // wantPreview asks for the preview explicitly. The 20 s wait allows for a page of two million
    // characters.
    window.wantPreview();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }, 20000)) << "exactly 2,000,000 units still render";

    // One unit over the limit: the preview stops instead of rendering.
    auto over = open(QStringLiteral("over.txt"), QByteArray(2'000'001, 'a'));
    EditorWindowController& stopped = test::openDocumentWindow(*over);
    stopped.showWindow();
    ASSERT_TRUE(spinUntil([&] { return stopped.hasPainted(); }));
    stopped.wantPreview();
    // The status and notice texts are compared verbatim, so a wording change in the previewer must
    // be mirrored here.
    EXPECT_EQ(stopped.previewStatus()->text(),
              QStringLiteral("大きな文書のプレビューは停止中（上限200万UTF-16文字）。全文の編集と保存は使えます。"));
    EXPECT_EQ(stopped.web()->noticeText(), QStringLiteral("文書が大きいためプレビューを停止しました。"));
    // Showing the notice must not be what starts the engine.
    EXPECT_FALSE(stopped.web()->hasEngine()) << "a notice alone starts no engine";
    // The wait confirms that no render starts later either.
    spinFor(300);
    EXPECT_EQ(stopped.renderCount(), 0);
}

TEST_F(PreviewWindowTest, APageBuiltForAnOlderTextIsNeverShown)
{
    QByteArray text;
    while (text.size() < 1'500'000) text += "| a | b |\n|---|---|\n| 1 | 2 |\n\n- [ ] item https://example.com\n\n";
    auto document = open(QStringLiteral("big.md"), text);
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }, 20000));
    // The count is taken after the first page so the next increase belongs to a later render.
    const qint64 before = window.renderCount();
    window.schedulePreview(true);
    // Waits until a page build is actually in progress before editing.
    ASSERT_TRUE(spinUntil([&] { return window.detailPane().previewer().isRendering(); }, 5000));
    // Typing while the page is built: that page is dropped and the new text rendered.
    window.textView()->setSelectedRange({0, 0});
    // The insertion at offset 0 bumps the document's revision while the older page is still being
    // built.
    window.textView()->insertText(QStringLiteral("x"));
    // The revision is captured after the edit.
    const std::uint64_t latest = document->revision();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > before; }, 20000));
    // Had the in-flight page been shown, renderCount would pass before with an older
    // previewRevision, and this check would fail.
    EXPECT_EQ(window.previewRevision(), latest) << "the first page shown after the edit is the edited text's";
}

TEST_F(PreviewWindowTest, RemoteResourcesNeverLoadAndLocalOnesDo)
{
    CountingServer server;
    // A 3×2 image; a natural width of 3 tells a real load apart from a failed one, which reports
    // 0.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.file(QStringLiteral("local.png"))));
    // A head tag in a comment first: the policy must still reach the real head.
    const QString html = QStringLiteral(
                             "<!-- <head> -->\n<html><head><title>%1</title></head><body>\n"
                             "<img id='local' src='local.png'>\n<img id='remote' src='%2'>\n"
                             "<iframe src='%3'></iframe>\n</body></html>\n")
                             .arg(server.url(QStringLiteral("s.css")), server.url(QStringLiteral("r.png")),
                                  server.url(QStringLiteral("f.html")));
    auto document = open(QStringLiteral("page.html"), html.toUtf8());
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    // Waits for a finished render and also for the engine to exist, since evaluating script needs
    // both.
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0 && window.web()->hasEngine(); }));
    // The page must finish loading before image sizes mean anything.
    ASSERT_TRUE(pageAnswers(window.web(), QStringLiteral("document.readyState"), QStringLiteral("complete")));
    // The local picture loads relative to the document's folder.
    ASSERT_TRUE(pageAnswers(window.web(), QStringLiteral("document.getElementById('local').naturalWidth"), 3));
    // 500 ms gives any request that was not blocked time to reach the server.
    spinFor(500);
    EXPECT_TRUE(pageAnswers(window.web(), QStringLiteral("document.getElementById('remote').naturalWidth"), 0));
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(window.previewStatus()->text(),
              QStringLiteral("HTMLプレビュー   ローカルのCSS・画像を表示します。スクリプトと外部通信は無効です。"));

    // Below the policy, the network layer: a page with no policy at all still reaches nothing.
    PreviewWebView bare;
    // Sized and shown like a window's own view before a page is put into it.
    bare.resize(300, 200);
    bare.show();
    // Raw HTML inside a Markdown page: an image and a stylesheet, both pointing at the server.
    bare.showPage(QStringLiteral("<img src='%1'><link rel='stylesheet' href='%2'>")
                      .arg(server.url(QStringLiteral("x.png")), server.url(QStringLiteral("y.css"))),
                  PreviewWebView::Kind::markdown);
    ASSERT_TRUE(pageAnswers(&bare, QStringLiteral("document.readyState"), QStringLiteral("complete")));
    // blockedRequests counts requests refused below the page, one for each of the two URLs. The
    // server still sees nothing.
    ASSERT_TRUE(spinUntil([&] { return bare.blockedRequests() >= 2; }, 5000));
    EXPECT_EQ(server.connections(), 0);
}

// The web engine's renderer processes started by this process.
static int renderers()
{
    // Counts processes whose parent is this process and whose command line carries the renderer
    // type flag.
    int n = 0;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Entries without a readable stat file, such as non-process folders, are skipped.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The command name in stat can contain spaces and parentheses, so parsing starts after the
        // last ')'. Skipping ") " leaves the state as fields[0] and the parent pid as fields[1].
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self.toLatin1()) continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // cmdline holds the arguments separated by NUL bytes; a substring match is enough here.
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("--type=renderer")) ++n;
    }
    return n;
}

TEST_F(PreviewWindowTest, EveryWindowsPreviewSharesOneRendererAndIsServedItsOwnFiles)
{
    // Two pages in two folders ask for the same relative name: each must get its own folder's.
    test::TempDir otherDir;
    // Saves pic.png into the given folder. The width, 3 or 5, later tells which folder served the
    // picture.
    const auto picture = [](const test::TempDir& folder, int width) {
        QImage image(width, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(folder.file(QStringLiteral("pic.png"))));
    };
    picture(dir, 3);
    picture(otherDir, 5);
    // %1 is a marker replaced per page. QByteArray(html) makes a copy first, because replace
    // changes its object in place.
    const QByteArray html = "<html><body><p id='t'>%1</p><img id='pic' src='pic.png'></body></html>\n";
    auto first = open(QStringLiteral("first.html"), QByteArray(html).replace("%1", "first"));
    // The second document lives in otherDir, so it is read with the helper directly instead of
    // through the fixture's open.
    auto second = test::readFileDocument(otherDir, QStringLiteral("second.html"), QByteArray(html).replace("%1", "second"));
    // The second page only once the first has its picture: the one renderer has it in memory
    // under the same address.
    EditorWindowController& one = test::openDocumentWindow(*first);
    one.showWindow();
    ASSERT_TRUE(spinUntil([&] { return one.renderCount() > 0; }, 30000));
    const QString width = QStringLiteral("document.getElementById('pic').naturalWidth");
    EXPECT_TRUE(pageAnswers(one.web(), width, 3));
    EditorWindowController& two = test::openDocumentWindow(*second);
    two.showWindow();
    ASSERT_TRUE(spinUntil([&] { return two.renderCount() > 0; }, 30000));
    // The second page gets its own folder's picture under the same relative name.
    EXPECT_TRUE(pageAnswers(two.web(), width, 5));
    // The first page still has width 3 after the second loaded, so the shared renderer did not mix
    // the two pictures up.
    EXPECT_TRUE(pageAnswers(one.web(), width, 3));
    EXPECT_TRUE(pageAnswers(two.web(), QStringLiteral("document.getElementById('t').textContent"), QStringLiteral("second")));
    // Both windows' previews run in a single renderer process.
    EXPECT_EQ(renderers(), 1);

    // Nor does a page reach the other window's files by naming the address it is served at.
    QString otherHost;
    // evaluate answers asynchronously. The host it reports is the address the second window's
    // files are served under.
    two.web()->evaluate(QStringLiteral("location.host"), [&](const QVariant& v) { otherHost = v.toString(); });
    ASSERT_TRUE(spinUntil([&] { return !otherHost.isEmpty(); }, 5000));
    one.textView()->setSelectedRange({0, 0});
    // The first page names the second window's host directly. The paragraph m marks when the new
    // page has loaded.
    one.textView()->insertText(QStringLiteral("<img id='x' src='kori-preview://%1/pic.png'><p id='m'>m</p>").arg(otherHost));
    ASSERT_TRUE(pageAnswers(one.web(), QStringLiteral("document.getElementById('m') && document.readyState"),
                            QStringLiteral("complete")));
    spinFor(300);
    // The request to the other window's address yields no picture.
    EXPECT_TRUE(pageAnswers(one.web(), QStringLiteral("document.getElementById('x').naturalWidth"), 0));
    EXPECT_TRUE(pageAnswers(one.web(), width, 3));

    // The window left keeps its engine, and a window opened after the last closed starts one.
    test::closeDocumentWindow(*first, one);
    spinFor(300);
    two.textView()->setSelectedRange({0, 0});
    two.textView()->insertText(QStringLiteral("<p id='n'>new</p>"));
    EXPECT_TRUE(pageAnswers(two.web(), QStringLiteral("document.getElementById('n').textContent"), QStringLiteral("new")));
    EXPECT_TRUE(pageAnswers(two.web(), width, 5));
    test::closeDocumentWindow(*second, two);
    spinFor(300);
    // The first document is opened again after both windows closed; its preview must come back
    // with the right picture.
    EditorWindowController& again = test::openDocumentWindow(*first);
    again.showWindow();
    EXPECT_TRUE(pageAnswers(again.web(), width, 3));
    // Still one renderer after the engine was started again.
    EXPECT_EQ(renderers(), 1);
}

TEST_F(PreviewWindowTest, NavigationPolicyAndLinks)
{
    using Kind = PreviewWebView::Kind;
    const QUrl own(QStringLiteral("kori-preview://local/?page=3"));
    const QUrl other(QStringLiteral("kori-preview://local/other.html"));
    // For Markdown, only the own address with a query may load, not another path. For HTML,
    // another path on the same address is allowed.
    EXPECT_TRUE(PreviewWebView::allowsNavigation(own, false, Kind::markdown));
    EXPECT_FALSE(PreviewWebView::allowsNavigation(other, false, Kind::markdown));
    EXPECT_TRUE(PreviewWebView::allowsNavigation(other, false, Kind::html));
    EXPECT_TRUE(PreviewWebView::allowsNavigation(QUrl(QStringLiteral("about:blank")), false, Kind::svg));
    // Web and file URLs are refused for every kind checked.
    EXPECT_FALSE(PreviewWebView::allowsNavigation(QUrl(QStringLiteral("https://example.com/")), false, Kind::html));
    EXPECT_FALSE(PreviewWebView::allowsNavigation(QUrl(QStringLiteral("file:///etc/passwd")), false, Kind::html));
    // A true second argument marks a link activation, which is refused even where the same URL
    // would otherwise be allowed.
    EXPECT_FALSE(PreviewWebView::allowsNavigation(other, true, Kind::html)) << "a link never navigates the preview";

    ScriptedAlertPresenter alerts;
    // The scripted presenter answers the confirmation prompts in the order they were queued.
    AlertPresenter::setShared(&alerts);
    std::vector<QUrl> opened;
    // Records each URL the previewer hands on, instead of sending it anywhere.
    DetailPreview::setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    KoriDocument untitled;
    EditorWindowController& window = test::openDocumentWindow(untitled);
    const QUrl link(QStringLiteral("https://example.com/a?b=1"));
    // Answer 1 picks the second button, cancel, so nothing is opened. Answer 0 on the next prompt
    // picks the first button and opens the link.
    alerts.enqueueAnswer(1);
    window.detailPane().previewer().openLink(link);
    EXPECT_TRUE(opened.empty()) << "キャンセル";
    alerts.enqueueAnswer(0);
    window.detailPane().previewer().openLink(link);
    // Both prompts were shown, although only one led to an opened link.
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[0].messageText, QStringLiteral("ブラウザでリンクを開きますか？"));
    EXPECT_EQ(alerts.shown()[0].informativeText, link.toString());
    EXPECT_EQ(alerts.shown()[0].buttons, (QStringList{QStringLiteral("開く"), QStringLiteral("キャンセル")}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], link);
    // Resets both globals: the opener captures the local vector by reference, and that vector dies
    // with this test.
    DetailPreview::setLinkOpener({});
    AlertPresenter::setShared(nullptr);
}

TEST_F(PreviewWindowTest, SVGPlaybackWaitsForThePageAndZoomStaysInBounds)
{
    auto document = open(QStringLiteral("drawing.svg"),
                         "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><circle r='4' cx='5' cy='5'>"
                         "<animate attributeName='r' from='1' to='4' dur='1s' repeatCount='indefinite'/></circle>"
                         "<script>alert(1)</script></svg>");
    EditorWindowController& window = test::openDocumentWindow(*document);
    // Starts unpaused, so a toggle that took effect would flip this to true.
    window.detailPane().previewer().svgPaused = false;
    window.showWindow();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }));
    window.toggleSVGPlayback();
    // Toggling before svgReady is ignored.
    EXPECT_FALSE(window.detailPane().previewer().svgPaused) << "nothing happens before the page has loaded";
    ASSERT_TRUE(spinUntil([&] { return window.detailPane().previewer().svgReady(); }, 15000));
    EXPECT_TRUE(window.detailPane().playButton()->isEnabled());
    // The status text counts one excluded item, which matches the single script element in the
    // document.
    EXPECT_TRUE(window.previewStatus()->text().contains(QStringLiteral("など1項目を除外")));
    window.toggleSVGPlayback();
    EXPECT_TRUE(window.detailPane().previewer().svgPaused);
    // The button label follows the page's state asynchronously, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return window.detailPane().playButton()->text() == QStringLiteral("再生"); }, 5000));
    // Asks the SVG element itself whether its animations are paused.
    EXPECT_TRUE(pageAnswers(window.web(), QStringLiteral("document.querySelector('svg').animationsPaused()"), true));
    window.restartSVG();
    EXPECT_FALSE(window.detailPane().previewer().svgPaused);
    ASSERT_TRUE(spinUntil([&] { return window.detailPane().playButton()->text() == QStringLiteral("一時停止"); }, 5000));

    // Twelve zoom-in steps are enough to reach the upper bound of 4.0, and twenty zoom-out steps
    // reach the lower bound of 0.25.
    for (int i = 0; i < 12; ++i) window.zoomInSVG();
    EXPECT_DOUBLE_EQ(window.web()->zoom(), 4.0);
    for (int i = 0; i < 20; ++i) window.zoomOutSVG();
    EXPECT_DOUBLE_EQ(window.web()->zoom(), 0.25);
    window.resetSVGZoom();
    EXPECT_DOUBLE_EQ(window.web()->zoom(), 1.0);
}

TEST_F(PreviewWindowTest, PinchesScaleTheEditorUnderThemAndThePreviewWithinBounds)
{
    auto document = open(QStringLiteral("notes.txt"), "abc\n");
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    window.openSplitTextView();
    // Sends a native zoom gesture synchronously at (5, 5) of the target. Its value is the
    // magnification delta.
    const auto pinch = [](QWidget* target, double magnification) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5),
                                  QPointF(5, 5), QPointF(5, 5), magnification, QPointF());
        QCoreApplication::sendEvent(target, &event);
    };
    const double primary = window.textView()->font().pointSizeF();
    const double secondary = window.secondaryEditor()->font().pointSizeF();
    pinch(window.secondaryEditor()->viewport(), 0.5);
    // A delta of 0.5 scales by 1 + 0.5, here 1.5, and only the editor whose viewport received the
    // event changes.
    EXPECT_DOUBLE_EQ(window.secondaryEditor()->font().pointSizeF(), secondary * 1.5) << "only the editor under the pinch";
    EXPECT_DOUBLE_EQ(window.textView()->font().pointSizeF(), primary);
    pinch(window.textView()->viewport(), -0.2);
    // A delta of -0.2 scales by 0.8, but never below 8 points.
    EXPECT_DOUBLE_EQ(window.textView()->font().pointSizeF(), std::max(primary * 0.8, 8.0));

    PreviewWebView* web = window.web();
    web->setZoom(1.0);
    pinch(web, 0.5);
    // 1.0 × (1 + 0.5) = 1.5.
    EXPECT_DOUBLE_EQ(web->zoom(), 1.5);
    pinch(web, -1.0);  // a factor of 0 is no zoom at all
    pinch(web, std::numeric_limits<double>::quiet_NaN());
    // Neither the zero factor nor NaN changes the zoom.
    EXPECT_DOUBLE_EQ(web->zoom(), 1.5);
    for (int i = 0; i < 10; ++i) pinch(web, 1.0);
    // Each step doubles the zoom, 1.5 → 3 → 6, which is clamped to 4.0.
    EXPECT_DOUBLE_EQ(web->zoom(), 4.0);
    for (int i = 0; i < 10; ++i) pinch(web, -0.9);
    // Each step multiplies by 0.1, so the zoom drops to the floor of 0.25.
    EXPECT_DOUBLE_EQ(web->zoom(), 0.25);
}

TEST_F(PreviewWindowTest, StyledCopyPutsPlainTextAndRTF)
{
    auto document = open(QStringLiteral("notes.txt"), "日本語\r\nabc\n");
    EditorWindowController& window = test::openDocumentWindow(*document);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    // An empty range at offset 2 must leave the clipboard untouched.
    window.textView()->setSelectedRange({2, 0});
    window.copyWithStyle();
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "an empty selection copies nothing";

    // Seven UTF-16 units: the three Japanese characters, \r\n as two units, then "ab".
    window.textView()->setSelectedRange({0, 7});
    window.copyWithStyle();
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    // The plain text keeps the CRLF as written.
    EXPECT_EQ(data->text(), QStringLiteral("日本語\r\nab"));
    const QByteArray rtf = data->data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\u26085?\\u26412?\\u-30050?\\par\nab}")) << "語 is above 32767: a negative number";
}

TEST_F(PreviewWindowTest, ARenderOfTheSameDocumentKeepsTheReadersPlaceAndNoHistory)
{
    QByteArray text;
    // 300 headings, each with a paragraph, make the page tall enough to scroll 3000 pixels.
    for (int i = 0; i < 300; ++i) text += "## 見出し " + QByteArray::number(i) + "\n\n段落の本文です。\n\n";
    auto document = open(QStringLiteral("long.md"), text);
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }, 30000));
    PreviewWebView* web = window.web();
    ASSERT_TRUE(pageAnswers(web, QStringLiteral("document.readyState"), QStringLiteral("complete")));
    // The reader scrolls down (asked again until the page has its size and takes it).
    const QString scrolled = QStringLiteral("[Math.round(window.scrollX), Math.round(window.scrollY)].join(' ')");
    ASSERT_TRUE(pageAnswers(web, QStringLiteral("window.scrollTo(0, 3000); ") + scrolled, QStringLiteral("0 3000")));
    spinFor(300);

    // Typing at the top renders the page again; the reader stays where they were.
    const qint64 before = window.renderCount();
    // Offset 3 falls right after "## ", so the x lands inside the first heading's text.
    window.textView()->setSelectedRange({3, 0});
    window.textView()->insertText(QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > before; }, 30000));
    ASSERT_TRUE(pageAnswers(web, QStringLiteral("document.querySelector('h2').textContent"), QStringLiteral("x見出し 0")));
    // The new page restores the scroll position the reader had.
    EXPECT_TRUE(pageAnswers(web, scrolled, QStringLiteral("0 3000")));
    // A history length of 1 shows that each page replaced the one before rather than being pushed
    // as a new entry.
    EXPECT_TRUE(pageAnswers(web, QStringLiteral("[history.length].join(' ')"), QStringLiteral("1"))) << "each page replaces the one before";

    // No menu of the engine's own.
    for (QWidget* child : web->findChildren<QWidget*>()) {
        // Matching by class name finds the engine's view among the preview's children without
        // casting to it.
        if (QLatin1String(child->metaObject()->className()) == QLatin1String("QWebEngineView")) {
            EXPECT_EQ(child->contextMenuPolicy(), Qt::NoContextMenu);
        }
    }
}

TEST_F(PreviewWindowTest, ALongParagraphLoadsInBoundedTimeAndTypingKeepsThePlace)
{
    // One paragraph of 50,000 lines with Japanese and emoji: the page finished loading only after
    // minutes, so the preview never reported it loaded.
    QByteArray text;
    // No blank line separates the lines, so all 50,000 form a single paragraph. The emoji takes
    // two UTF-16 units.
    const QByteArray tail = QStringLiteral(" = \"日本語 🌸\" // code\n").toUtf8();
    for (int i = 0; i < 50000; ++i) text += "let value" + QByteArray::number(i) + tail;
    auto document = open(QStringLiteral("long.swift"), text);
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    PreviewWebView* web = window.web();
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > 0; }, 30000));
    // The 60 s bound is the time the page may take to report that it has finished loading.
    ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }, 60000)) << "the page finishes loading";
    const QString scrolled = QStringLiteral("[Math.round(window.scrollX), Math.round(window.scrollY)].join(' ')");
    // Scrolling is checked only after loading ends, so the page already has its full height.
    ASSERT_TRUE(pageAnswers(web, QStringLiteral("window.scrollTo(0, 20000); ") + scrolled, QStringLiteral("0 20000")));

    const qint64 before = window.renderCount();
    window.textView()->setSelectedRange({0, 0});
    window.textView()->insertText(QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return window.renderCount() > before; }, 30000));
    EXPECT_TRUE(spinUntil([&] { return !web->isLoading(); }, 60000)) << "and again after an edit";
    EXPECT_EQ(window.previewRevision(), document->revision());
    // The paragraph now starts with the inserted x.
    EXPECT_TRUE(pageAnswers(web, QStringLiteral("document.querySelector('main p').textContent.slice(0, 10)"),
                            QStringLiteral("xlet value")));
    // The scroll position survives the render of the edited text.
    EXPECT_TRUE(pageAnswers(web, scrolled, QStringLiteral("0 20000")));
}
