// Runs every remote service Quillmarsh needs on this machine, with one
// Office 365 and one Gmail mailbox, so that the program can be tried (and
// tested end to end) without a real account. Prints the environment that
// points the program at them, then serves until it is stopped.
//
//   quillmarsh-fake-services [fixture folder]

#include "fakes/FakeServices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// Single-quoted, so that a shell takes the value as it is.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + quoted + u"'"_s;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2 || (arguments.size() == 2 && arguments.at(1).startsWith(u'-'))) {
        QTextStream(stderr) << "Usage: quillmarsh-fake-services [fixture folder]\n";
        return 2;
    }
    const QString fixtureFolder = arguments.size() == 2 ? arguments.at(1) : QStringLiteral(QM_FAKE_SERVICES_FIXTURE);

    const qm::test::FakeServices services(fixtureFolder, QDateTime::currentDateTimeUtc());

    QTextStream out(stdout);
    for (const auto& [name, value] : services.environment())
        out << "export " << name << '=' << shellQuoted(value) << '\n';
    out << "export BROWSER=" << shellQuoted(QStringLiteral(QM_FAKE_BROWSER)) << '\n';
    // The last line: whoever reads the settings knows that they are complete.
    out << "# The fake services are running; stop them with Ctrl-C.\n";
    out.flush();
    return QCoreApplication::exec();
}
