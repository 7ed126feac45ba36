#pragma once

#include "document/TextCodec.h"

#include <QString>

namespace korimado {

// Told wherever something is about to write a file larger than TextCodec::maximumFileSize.
inline const QString openSizeLimitNote = QStringLiteral("この版で開けるファイルは64 MiBまでです。");

}  // namespace korimado
