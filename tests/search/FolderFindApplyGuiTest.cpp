// The folder window's apply as a user meets it when something happens meanwhile: a press of
// "中止", a closed window or a new search while the last file is written, a run that fails and
// cannot put everything back, a document open under another path.
#include "search/FolderTestSupport.h"
#include "search/FolderWindowFixture.h"

#include "document/TextCodec.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using namespace korimado;
using korimado::test::FaultyFileSystem;
using korimado::test::FolderWindowTest;

namespace {

// Runs action on the main thread while the calling worker waits for it.
void onMainThread(QObject* context, const std::function<void()>& action)
{
    QMetaObject::invokeMethod(context, action, Qt::BlockingQueuedConnection);
}

// Lets the queue finish what it runs and the main thread take in what it sent back.
void drain(FolderFindWindowController* folder)
{
    folder->queue().sync([] {});
    QTest::qWait(1);
}

}  // namespace

TEST_F(FolderWindowTest, AFinishedReplacementReachesTheWindowWhateverWasPressedMeanwhile)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    const std::pair<const char*, std::function<void()>> presses[] = {
        {"cancel", [folder] { folder->cancel(); }},
        {"close", [folder] { folder->close(); }},
        {"new search", [folder] { folder->searchFolder(); }},
    };
    int round = 0;
    for (const auto& [name, press] : presses) {
        SCOPED_TRACE(name);
        const QString word = QStringLiteral("alpha%1").arg(round++);
        write(word + "-1.txt", word.toUtf8() + "\n");
        const QString last = write(word + "-2.txt", word.toUtf8() + "\n");
        folder->show();
        ASSERT_TRUE(search(folder, word, QStringLiteral("beta")));
        folder->makePreview();
        ASSERT_TRUE(settle(folder));
        ASSERT_EQ(folder->preview()->files.size(), 2);

        // The last file's read-back: it already holds its new bytes.
        FaultyFileSystem fs;
        std::atomic<int> reads{0};
        std::atomic<bool> pressed{false};
        fs.before = [&](FaultyFileSystem::Op op, const QString& path) {
            if (op != FaultyFileSystem::Op::read || path != last || ++reads != 3) return;
            onMainThread(folder, press);
            pressed = true;
        };
        folder->setFileSystem(&fs);
        folder->applyPreview();
        // The main thread runs the press while the queue waits for it.
        ASSERT_TRUE(test::spinUntil([&] { return pressed.load(); }));
        drain(folder);
        folder->setFileSystem(nullptr);
        ASSERT_GE(reads.load(), 3);  // a new search reads it once more
        EXPECT_EQ(test::readFile(last), "beta\n");
        ASSERT_TRUE(folder->receipt()) << folder->status().toStdString();
        EXPECT_EQ(folder->receipt()->entries.size(), 2);
        EXPECT_TRUE(folder->rollbackButton()->isEnabled());
        EXPECT_FALSE(folder->applyButton()->isEnabled());
        if (std::string(name) != "new search") {
            EXPECT_TRUE(folder->status().startsWith(QStringLiteral("2ファイル、2件を置換しました。バックアップ: ")))
                << folder->status().toStdString();
        }
        ASSERT_TRUE(settle(folder));
        drain(folder);
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(FolderWindowTest, AFailedRunOffersWhatItCouldNotPutBack)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    const QString a = write("a.txt", "alpha\n");
    const QString b = write("b.txt", "alpha\n");
    ASSERT_TRUE(search(folder, QStringLiteral("alpha"), QStringLiteral("beta")));
    folder->makePreview();
    ASSERT_TRUE(settle(folder));

    // b.txt cannot be written, and a.txt, already written, cannot be put back.
    FaultyFileSystem fs;
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
        return FaultyFileSystem::isWrite(op)
            && ((path == b && test::readFile(b) == "alpha\n") || (path == a && test::readFile(a) == "beta\n"));
    };
    folder->setFileSystem(&fs);
    folder->applyPreview();
    ASSERT_TRUE(settle(folder));
    EXPECT_TRUE(folder->status().startsWith(QStringLiteral("ファイルの保存に失敗しました。"))) << folder->status().toStdString();
    EXPECT_TRUE(folder->status().contains(QStringLiteral("\n復元できなかったファイル:\n") + a));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(test::readFile(a), "beta\n");
    EXPECT_EQ(test::readFile(b), "alpha\n");
    ASSERT_TRUE(folder->receipt());
    ASSERT_EQ(folder->receipt()->entries.size(), 1);
    EXPECT_EQ(folder->receipt()->entries[0].targetURL, a);
    EXPECT_TRUE(folder->rollbackButton()->isEnabled());

    // Once the disk is well again, the rollback puts it back.
    fs.fails = nullptr;
    folder->rollback();
    ASSERT_TRUE(settle(folder));
    folder->setFileSystem(nullptr);
    EXPECT_EQ(folder->status(), QStringLiteral("1ファイルを復元しました。拒否: 0件、失敗: 0件"));
    EXPECT_EQ(test::readFile(a), "alpha\n");
}

TEST_F(FolderWindowTest, ADocumentOpenUnderALinkedPathIsBlocked)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    const QString a = write("a.txt", "alpha\n");
    write("b.txt", "alpha\n");
    test::makeLink(root, dir.file("linked"));
    ASSERT_TRUE(open(dir.file("linked/a.txt")));
    ASSERT_TRUE(search(folder, QStringLiteral("alpha"), QStringLiteral("beta")));
    folder->makePreview();
    ASSERT_TRUE(settle(folder));
    EXPECT_EQ(folder->blockedOpenURLs(), QSet<QString>{a});
    EXPECT_EQ(folder->selectedURLs().size(), 1);
    EXPECT_TRUE(folder->status().startsWith(QStringLiteral("開いている文書1件は対象外です。"))) << folder->status().toStdString();
    ASSERT_TRUE(previewAndApply(folder));
    EXPECT_EQ(test::readFile(a), "alpha\n");
    EXPECT_EQ(test::readFile(at("b.txt")), "beta\n");
}

// A file the replacement grows past what the program opens is named in a question before
// anything is written; each answer does what it says.
TEST_F(FolderWindowTest, AsksBeforeAFileGrowsPastWhatTheProgramOpens)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    // The window searches files up to 20 MiB: 16 MiB and one line, each line four times as long
    // once replaced, 64 bytes past the limit.
    const QByteArray line = "0123456789old-e\n";
    const QString longer = QStringLiteral("old-") + QString(48, QLatin1Char('z'));
    const qsizetype lines = TextCodec::maximumFileSize / 64 + 1;
    const QString big = write("big.txt", line.repeated(lines));
    const QString small = write("small.txt", "old-\n");
    folder->show();
    const auto previewed = [&] {
        alerts.clear();
        return search(folder, QStringLiteral("old-"), longer) && (folder->makePreview(), settle(folder))
               && folder->preview() && folder->preview()->files.size() == 2;
    };

    // Cancelled: nothing written, nothing else asked.
    ASSERT_TRUE(previewed());
    alerts.enqueueAnswer(2);
    folder->applyPreview();
    ASSERT_TRUE(settle(folder));
    ASSERT_EQ(alerts.shown().size(), 1);
    const Alert& question = alerts.shown()[0];
    EXPECT_EQ(question.messageText, QStringLiteral("置換すると「big.txt」が64 MiBを超え、開き直せなくなります。"));
    EXPECT_TRUE(question.informativeText.startsWith(QStringLiteral("「big.txt」（67,108,928バイト）は")))
        << question.informativeText.toStdString();
    EXPECT_TRUE(question.informativeText.contains(QStringLiteral("この版で開けるファイルは64 MiBまでです。")));
    EXPECT_EQ(question.buttons, (QStringList{"除外して置換", "そのまま置換", "キャンセル"}));
    EXPECT_EQ(test::readFile(small), QByteArray("old-\n"));
    EXPECT_FALSE(folder->receipt());

    // Left out: unticked, the others replaced, the count without it.
    alerts.clear();
    alerts.enqueueAnswer(0);
    alerts.enqueueAnswer(0);
    folder->applyPreview();
    ASSERT_TRUE(settle(folder));
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].messageText, QStringLiteral("1ファイルの1件を置換しますか？"));
    EXPECT_FALSE(ticked(folder, 0));
    EXPECT_EQ(QFileInfo(big).size(), 16 * lines);
    EXPECT_EQ(test::readFile(small), (longer + "\n").toUtf8());
    ASSERT_TRUE(folder->receipt()) << folder->status().toStdString();
    EXPECT_EQ(folder->receipt()->entries.size(), 1);

    // Replaced anyway, as chosen.
    ASSERT_TRUE(previewed());
    alerts.enqueueAnswer(1);
    alerts.enqueueAnswer(0);
    folder->applyPreview();
    ASSERT_TRUE(settle(folder));
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].messageText, QStringLiteral("2ファイルの%1件を置換しますか？").arg(lines + 1));
    EXPECT_EQ(QFileInfo(big).size(), 64 * lines);
    EXPECT_EQ(test::readFile(small), (longer + QString(48, QLatin1Char('z')) + "\n").toUtf8());
    EXPECT_EQ(beeps, 0);
}
