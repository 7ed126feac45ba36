/*
 * Asks the user what to do with a file whose last save in place was cut off. interruptedSave finds
 * the record and the kept copy, and the user's answer to the alert chooses between opening as is,
 * restoring the copy, or not opening.
 */
#include "platform/documents/InterruptedSaveOffer.h"

#include "platform/documents/FileIO.h"
#include "platform/documents/KeptCopies.h"
#include "platform/ui/AlertPresenter.h"

#include <cerrno>

namespace korimado {

bool settleInterruptedSave(const QString& path, AlertPresenter* presenter, ErrorInfo* error, QString* settledCopy)
{
    if (settledCopy) settledCopy->clear();
    const std::optional<KeptCopy> kept = interruptedSave(path);
    if (!kept) return true;
    const QString name = path.section(u'/', -1);
    if (!presenter) {
        if (error) {
            *error = ErrorInfo{posixErrorDomain, EAGAIN,
                               QStringLiteral("“%1”の前回の保存は途中で止まったため、読み込みませんでした。").arg(name),
                               QStringLiteral("ファイルを開き直すと、保存前の内容に戻すか、今の内容のまま開くかを選べます。")};
        }
        return false;
    }
    const Alert alert{
        QStringLiteral(
            "“%1”の前回の保存は途中で止まりました。内容が保存前と保存後の混ざったものになっている可能性があります。")
            .arg(name),
        // Where it lies, not its name: the copy is the program's, the file the user's.
        QStringLiteral(
            "保存前の内容を“%1”と同じフォルダに隠しファイルとして残してあります。今の内容のまま開くか、"
            "保存前の内容に戻すかを選んでください。戻すときは、今の内容も同じフォルダの隠しファイルに残します。"
            "今の内容のまま開いても、次に保存するまで保存前の内容は残ります。")
            .arg(name),
        // What is on disk stays unless the user says otherwise.
        {QStringLiteral("このまま開く"), QStringLiteral("保存前の内容に戻す"), QStringLiteral("開かない")},
        Alert::Style::warning};
    // Answers are button indexes in the order given. 0 opens as is and hands back the copy's path
    // so it stays until the next save, 1 restores through restoreKeptCopy, and any other answer
    // counts as the user cancelling.
    const int answer = presenter->runModal(alert);
    if (answer == 0) {
        if (settledCopy) *settledCopy = kept->copy;
        return true;
    }
    if (answer == 1) return restoreKeptCopy(*kept, error);
    if (error) *error = ErrorInfo::userCancelled();
    return false;
}

}  // namespace korimado
