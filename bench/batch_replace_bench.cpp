// The multi-rule replace over 2.6 MB of the machine's own text with 2,000 and 20,000 rules, and
// the ratio of the two: a list ten times as long should cost about ten times as much. sed runs
// the same rules as a script over the same text as UTF-8 in the same run.
#include "BenchSupport.h"
#include "RealText.h"

#include "search/batch/BatchReplaceEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace korimado;
using namespace korimado::bench;

namespace {

// Distinct words of the text, in the order they first come: each rule writes one in capitals.
QList<BatchReplaceRule> rulesFor(const QString& text, qsizetype count)
{
    QList<BatchReplaceRule> rules;
    QSet<QString> seen;
    static const QRegularExpression word(QStringLiteral("\\b[a-z]{4,}\\b"));
    for (auto it = word.globalMatch(text); it.hasNext() && rules.size() < count;) {
        const QString found = it.next().captured();
        if (seen.contains(found)) continue;
        seen.insert(found);
        BatchReplaceRule rule;
        rule.id = QUuid::createUuid();
        rule.enabled = true;
        rule.find = found;
        rule.replacement = found.toUpper();
        rule.options = BatchReplaceRule::standardRuleOptions();
        rules.append(rule);
    }
    // Words the text does not hold, where it holds fewer: each still searches the whole text.
    for (qsizetype i = rules.size(); i < count; ++i) {
        BatchReplaceRule rule = rules.isEmpty() ? BatchReplaceRule() : rules.first();
        rule.id = QUuid::createUuid();
        rule.find = QStringLiteral("absent%1").arg(i);
        rule.options = BatchReplaceRule::standardRuleOptions();
        rule.enabled = true;
        rules.append(rule);
    }
    return rules;
}

// sed tries every rule at every position: 20,000 rules over the full text take it many minutes,
// so it is given five and reported as not finished past them.
double sedMs(const QString& script, const QString& input)
{
    QProcess sed;
    sed.setStandardOutputFile(QProcess::nullDevice());
    const Stopwatch watch;
    sed.start(QStringLiteral("sed"), {QStringLiteral("-f"), script, input});
    if (!sed.waitForFinished(5 * 60'000)) {
        sed.kill();
        sed.waitForFinished(-1);
        return -1;
    }
    return sed.exitCode() == 0 ? watch.ms() : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* figures[] = {"rules_2000_ms", "rules_20000_ms", "rules_ratio"};
    owns({figures[0], figures[1], figures[2]});
    const QString text = realText(scaled(2'600'000));
    report("text_units", double(text.size()));
    const QList<BatchReplaceRule> all = rulesFor(text, 20'000);
    // The peer only in a full run: a short one shows that our figures can be measured.
    const bool haveSed = !shortRun() && !QStandardPaths::findExecutable(QStringLiteral("sed")).isEmpty();
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("text.txt"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return 1;
    }
    double ms[2] = {0, 0};
    double sed[2] = {-1, -1};
    const qsizetype counts[2] = {2'000, 20'000};
    for (int k = 0; k < 2; ++k) {
        BatchReplaceDocument document;
        document.rules = all.mid(0, counts[k]);
        const Stopwatch watch;
        const BatchReplaceResult result = BatchReplaceEngine::apply(document, text, std::nullopt, nullptr);
        ms[k] = watch.ms();
        qsizetype total = 0;
        for (const BatchRuleResult& r : result.ruleResults) total += r.replacements;
        report(figures[k], ms[k]);
        std::printf("rules_%lld_replacements: %lld\n", qlonglong(counts[k]), qlonglong(total));
        if (!haveSed) continue;
        const QString script = folder.filePath(QStringLiteral("rules%1.sed").arg(k));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        for (const BatchReplaceRule& rule : document.rules) file.write(("s/" + rule.find + "/" + rule.replacement + "/g\n").toUtf8());
        file.close();
        sed[k] = sedMs(script, input);
        if (sed[k] >= 0) std::printf("sed_%lld_ms: %.3f\n", qlonglong(counts[k]), sed[k]);
        else std::printf("sed_%lld_ms: not finished in five minutes\n", qlonglong(counts[k]));
    }
    report(figures[2], ms[0] > 0 ? ms[1] / ms[0] : 0);
    if (sed[0] > 0 && sed[1] > 0) std::printf("sed_ratio: %.3f\n", sed[1] / sed[0]);
    report("load_average", loadAverage());
    return finish();
}
