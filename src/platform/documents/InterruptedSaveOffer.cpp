#include "platform/documents/InterruptedSaveOffer.h"

#include "platform/documents/KeptCopies.h"
#include "platform/ui/AlertPresenter.h"

namespace korimado {

bool settleInterruptedSave(const QString& path, AlertPresenter* presenter, ErrorInfo* error)
{
    const std::optional<KeptCopy> kept = interruptedSave(path);
    if (!kept || !presenter) return true;
    const Alert alert{
        QStringLiteral("“%1”の前回の保存は途中で止まりました。内容が保存前と保存後の混ざったものになっている可能性があります。")
            .arg(path.section(u'/', -1)),
        // In full: the copy lies beside the name the save went through, which may be another.
        QStringLiteral("保存前の内容を“%1”に残してあります。保存前の内容に戻すか、今の内容のまま開くかを"
                       "選んでください。今の内容のまま開いても、次に保存するまで保存前の内容は残ります。")
            .arg(kept->copy),
        {QStringLiteral("保存前の内容に戻す"), QStringLiteral("このまま開く"), QStringLiteral("開かない")},
        Alert::Style::warning};
    const int answer = presenter->runModal(alert);
    if (answer == 1) return true;
    if (answer == 0) return restoreKeptCopy(*kept, error);
    if (error) *error = ErrorInfo::userCancelled();
    return false;
}

}  // namespace korimado
