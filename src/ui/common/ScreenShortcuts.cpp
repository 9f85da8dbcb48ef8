/*
 * Turns a key sequence's text into the platform's native spelling by way of QKeySequence.
 */
#include "ui/common/ScreenShortcuts.h"

#include <QKeySequence>

namespace qm {

ScreenShortcuts::ScreenShortcuts(QObject* parent)
    : QObject(parent)
{
}

QString ScreenShortcuts::hint(const QString& sequence)
{
    return QKeySequence(sequence).toString(QKeySequence::NativeText);
}

} // namespace qm
