#pragma once

#include "platform/foundation/ErrorInfo.h"

#include <QString>

namespace korimado {

class AlertPresenter;

// Passed by every road that reads a document's file from disk (an open, an open in a chosen
// encoding, a reload, a revert, an autosave given back, a script): when the file's last save in
// place was cut off, the user chooses between the old bytes kept and what the file holds now (the
// copy then stays until the next save). With nobody to ask, the mixed file is not taken for whole:
// false with an error saying so, the file untouched, so that the next road that can ask does.
// False, with the error, when it is not to open (userCancelled when the user chose not to).
// settledCopy: the copy the user chose to leave for now, which the opening document's next save
// removes (empty when there was none).
bool settleInterruptedSave(const QString& path, AlertPresenter* presenter, ErrorInfo* error,
                           QString* settledCopy = nullptr);

}  // namespace korimado
