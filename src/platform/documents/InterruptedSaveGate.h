#pragma once

#include "platform/foundation/ErrorInfo.h"

#include <QString>

namespace korimado {

class AlertPresenter;

// Passed by every road that reads a document's file from disk: an open, an open in a chosen
// encoding, a reload, a revert, an autosave given back, a script. With someone to ask, a save in
// place that was cut off is settled first (settleInterruptedSave). With no one, the file such a
// save left mixed is not taken for whole: false with an error saying so, the file untouched, so
// that the next road that can ask does. False with userCancelled when the user chose not to open.
// settledCopy: as settleInterruptedSave gives it, for the document that reads the file.
bool mayReadDocumentFile(const QString& path, AlertPresenter* presenter, ErrorInfo* error,
                         QString* settledCopy = nullptr);

}  // namespace korimado
