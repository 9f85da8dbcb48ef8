/*
 * Copies a file in chunks through QSaveFile, so that the destination changes only at the final
 * commit, and turns each failure into an Error.
 */
#include "ui/backups/BackupExport.h"

#include "core/Error.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString domain = u"BackupExport"_s;
constexpr qint64 chunkSize = 1 << 20;

} // namespace

void BackupExport::copyReplacing(const QString& source, const QString& destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(domain, int(input.error()), input.errorString());
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        throw Error(domain, int(output.error()), output.errorString());
    for (;;) {
        const QByteArray chunk = input.read(chunkSize);
        if (chunk.isEmpty()) {
            // An empty chunk means either the end or a failed read; only the end without an error
            // may lead to the commit.
            if (input.atEnd() && input.error() == QFileDevice::NoError)
                break;
            output.cancelWriting();
            throw Error(domain, int(input.error()), input.errorString());
        }
        if (output.write(chunk) != chunk.size()) {
            // Read first, because cancelWriting puts its own error text in place of this one.
            const QString reason = output.errorString();
            output.cancelWriting();
            throw Error(domain, int(output.error()), reason);
        }
    }
    if (!output.commit())
        throw Error(domain, int(output.error()), output.errorString());
}

} // namespace qm
