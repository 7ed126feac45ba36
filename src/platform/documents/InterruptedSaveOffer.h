#pragma once

#include "platform/foundation/ErrorInfo.h"

#include <QString>

namespace korimado {

class AlertPresenter;

// Before a file is opened: when its last save in place was cut off, the user chooses between the
// old bytes kept and what the file holds now (the copy then stays until the next save). Nobody to
// ask, the file opens as it is and the copy stays. False, with the error, when it is not to open.
// settledCopy: the copy the user chose to leave for now, which the opening document's next save
// removes (empty when there was none).
bool settleInterruptedSave(const QString& path, AlertPresenter* presenter, ErrorInfo* error,
                           QString* settledCopy = nullptr);

}  // namespace korimado
