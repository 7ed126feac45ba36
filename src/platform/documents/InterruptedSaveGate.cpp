/*
 * Lets a read go ahead unless the file's last save in place was cut off: with a presenter the user
 * settles it, and without one an EAGAIN error explains why the file was not read.
 */
#include "platform/documents/InterruptedSaveGate.h"

#include "platform/documents/FileIO.h"
#include "platform/documents/InterruptedSaveOffer.h"
#include "platform/documents/KeptCopies.h"

#include <cerrno>

namespace korimado {

bool mayReadDocumentFile(const QString& path, AlertPresenter* presenter, ErrorInfo* error, QString* settledCopy)
{
    if (settledCopy) settledCopy->clear();
    if (presenter) return settleInterruptedSave(path, presenter, error, settledCopy);
    if (!interruptedSave(path)) return true;
    if (error) {
        *error = ErrorInfo{posixErrorDomain, EAGAIN,
                           QStringLiteral("“%1”の前回の保存は途中で止まったため、読み込みませんでした。")
                               .arg(path.section(u'/', -1)),
                           QStringLiteral("ファイルを開き直すと、保存前の内容に戻すか、今の内容のまま開くかを選べます。")};
    }
    return false;
}

}  // namespace korimado
