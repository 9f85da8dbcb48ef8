// Runs every remote service Quillmarsh needs on this machine, with one
// Office 365 and one Gmail mailbox, so that the program can be tried (and
// tested end to end) without a real account. Prints the environment that
// points the program at them, then serves until it is stopped.

#include "fakes/FakeServices.h"
#include "fakes/FakeServicesControl.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr auto description = R"(Runs the remote services Quillmarsh talks to on 127.0.0.1 and prints the
environment that points the program at them. The mailboxes are filled from the
fixture folder, or generated (--generate, or QM_FAKE_MAILBOX_SIZE). Gemini
takes the key "fake-gemini-key-0123456789" and refuses
"fake-gemini-forbidden-key" with 403.

While running, the services are read and changed through the control endpoint
whose address is printed as QM_FAKE_SERVICES_CONTROL_URL:
  GET  /mailbox                 both mailboxes, their feed positions and the Office 365
                                master categories (JSON)
  GET  /generations             the models each model service generated with (JSON)
  GET  /fetches                 every inbox listing's account and window (JSON)
  POST /messages?account=office365|gmail&count=N[&folder=inbox|sent]
                                N new messages arrive now
  POST /message?account=office365
                                the Graph message in the body (JSON) arrives now, with
                                {{images}} in it for the remote-content server; answers it
  POST /fail?service=graph|gmail|identity|ollama&status=S&path=REGEX
       [&method=GET][&times=1][&retryAfter=SECONDS]
                                the next requests to that path get status S
  POST /expire-tokens           every access token handed out so far is refused
  GET  /foreign-refresh-tokens  refresh grants refused because the other identity
                                service handed out the token (count per provider)
  GET  /remote-content          what HTML mail asked of the senders' image server
  GET  /unsubscribe-requests    what reached the server the newsletters' unsubscribe
                                links point at (method and target, in order)
  GET  /read-changes            every read-state change asked of Office 365 (id and
                                isRead, in order))";

// Single-quoted, so that a shell takes the value as it is.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + quoted + u"'"_s;
}

// The option's value, else the environment variable's, else `fallback`;
// none when the text is no whole number from `low` up.
std::optional<qint64> numberOf(const QCommandLineParser& parser, const QString& option, const char* variable,
                               qint64 fallback, qint64 low)
{
    QString text = parser.value(option);
    if (text.isEmpty())
        text = qEnvironmentVariable(variable);
    if (text.isEmpty())
        return fallback;
    bool valid = false;
    const qint64 value = text.toLongLong(&valid);
    return valid && value >= low ? std::optional(value) : std::nullopt;
}

int usageError(const QString& message)
{
    QTextStream(stderr) << "quillmarsh-fake-services: " << message << "\nTry --help.\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addOptions({
        {u"generate"_s, u"Serve <count> generated messages instead of the fixture's."_s, u"count"_s},
        {u"seed"_s, u"Seed of the generated mailbox (QM_FAKE_MAILBOX_SEED; default 1)."_s, u"seed"_s},
        {u"days"_s, u"Generated messages arrive over the last <days> days (QM_FAKE_MAILBOX_DAYS; default 14)."_s,
         u"days"_s},
    });
    parser.addPositionalArgument(u"fixture"_s, u"The fixture folder (default: the test data's)."_s, u"[fixture]"_s);
    parser.process(app);
    if (parser.positionalArguments().size() > 1)
        return usageError(u"at most one fixture folder"_s);

    qm::test::FakeServices::Options options{
        .fixtureFolder = parser.positionalArguments().value(0, QStringLiteral(QM_FAKE_SERVICES_FIXTURE)),
        .clock = qm::Clock::system(),
        .generated = std::nullopt,
    };
    const auto count = numberOf(parser, u"generate"_s, "QM_FAKE_MAILBOX_SIZE", 0, 0);
    const auto seed = numberOf(parser, u"seed"_s, "QM_FAKE_MAILBOX_SEED", 1, 0);
    const auto days = numberOf(parser, u"days"_s, "QM_FAKE_MAILBOX_DAYS", 14, 1);
    if (!count || !seed || !days || *count > 1'000'000 || *days > 3650)
        return usageError(u"--generate, --seed and --days take whole numbers (--days at least 1)"_s);
    if (*count > 0)
        options.generated = qm::test::FakeServices::Generated{quint64(*seed), int(*count), int(*days)};

    qm::test::FakeServices services(options);
    const qm::test::FakeServicesControl control(services);
    // The services run for hours in a crash test; what they recorded is of no use here.
    QTimer forgetting;
    QObject::connect(&forgetting, &QTimer::timeout, &app, [&services] { services.forgetRequests(); });
    forgetting.start(std::chrono::seconds(10));

    QTextStream out(stdout);
    for (const auto& [name, value] : services.environment())
        out << "export " << name << '=' << shellQuoted(value) << '\n';
    out << "export BROWSER=" << shellQuoted(QStringLiteral(QM_FAKE_BROWSER)) << '\n';
    out << "export QM_FAKE_SERVICES_CONTROL_URL=" << shellQuoted(control.baseUrl().toString()) << '\n';
    // The last line: whoever reads the settings knows that they are complete.
    out << "# The fake services are running; stop them with Ctrl-C.\n";
    out.flush();
    return QCoreApplication::exec();
}
