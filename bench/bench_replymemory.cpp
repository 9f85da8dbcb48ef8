// The memory a large reply costs the client: a message of 16 MiB of one
// letter, which Graph and Gmail send a thousand times compressed, listed
// through the real Office 365 and Gmail listings against the fake servers,
// and a "zip bomb" (a reply that unpacks to 600 MiB) sent to the HTTP
// client. A timed harness rather than a Google Benchmark: it measures
// memory, not time.
//
//   bench_replymemory office365|gmail|bomb|large
//
// "large" is a reply that unpacks to 600 MiB but only some twenty times its
// packed size, below the ratio Qt refuses: the client's own bound stops it.
//
// Prints the resident memory before, and the rise of its peak (VmHWM, reset
// before the request) over it. The fakes' answers are built and compressed
// before the measure, so the rise is the client's: the body read, unpacked,
// decoded and mapped.

#include "FakeHttpServer.h"
#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"

#include "platform/HttpClient.h"
#include "platform/NetworkError.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>

#include <zlib.h>

#include <algorithm>
#include <cstdio>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

qint64 statusKibibytes(const QByteArray& field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts the peak over from the present resident memory.
void resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        std::fprintf(stderr, "could not reset the peak: /proc/self/clear_refs\n");
}

template <typename Step>
void measure(const char* what, Step step)
{
    const qint64 before = statusKibibytes("VmRSS:");
    resetPeak();
    const QString outcome = step();
    const qint64 peak = statusKibibytes("VmHWM:");
    std::printf("%-52s resident before %7.1f MiB, peak rise %7.1f MiB (%s)\n", what, double(before) / 1024,
                double(peak - before) / 1024, qPrintable(outcome));
    std::fflush(stdout);
}

const QDateTime received = MailServiceRig::start.addSecs(-3600);

void listing(EmailProvider provider)
{
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    if (gmail) {
        rig.gmail.addMessage(FakeGmailServer::message(u"small"_s, received.addSecs(-60).toMSecsSinceEpoch()));
        const QJsonObject large = FakeGmailServer::compressibleMessage(u"large"_s, received.toMSecsSinceEpoch());
        rig.gmail.addMessage(large);
        // Served as built: the fake neither builds nor packs it again.
        rig.gmail.http().route("GET", u"/gmail/v1/users/me/messages/large"_s, FakeResponse::json(compactJson(large)));
    } else {
        rig.graph.addInboxMessage(u"me"_s,
                                  FakeGraphServer::message(u"small"_s, received.addSecs(-60).toString(Qt::ISODate)));
        const QJsonObject large = FakeGraphServer::compressibleMessage(u"large"_s, received.toString(Qt::ISODate));
        rig.graph.addInboxMessage(u"me"_s, large);
        const QJsonObject page{{u"value"_s, QJsonArray{large}}};
        rig.graph.http().route("GET", u"/v1.0/me/mailFolders/inbox/messages"_s, FakeResponse::json(compactJson(page)));
    }
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    rig.fetch(account);
    measure(gmail ? "Gmail listing, a message of 16 MiB" : "Office 365 listing, a message of 16 MiB", [&] {
        const QList<Email> emails = rig.fetch(account);
        return u"%1 messages, the largest of %2 characters"_s.arg(emails.size())
            .arg(emails.isEmpty() ? 0 : emails.constFirst().body.size());
    });
}

// `size` bytes, each 4 KiB two hundred random letters and the rest "a",
// deflated a piece at a time: some twenty times smaller than it unpacks.
QByteArray deflatedMixture(qint64 size)
{
    QByteArray piece(1024 * 1024, 'a');
    quint32 seed = 1;
    for (qsizetype block = 0; block < piece.size(); block += 4096) {
        for (qsizetype i = 0; i < 200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            piece[block + i] = char('a' + (seed >> 24) % 26);
        }
    }
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    QByteArray packed;
    QByteArray out(1024 * 1024, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= piece.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = uInt(std::min<qint64>(left, piece.size()));
        const int flush = left <= piece.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            packed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

void compressed(const char* what, const QByteArray& packed)
{
    FakeHttpServer server;
    server.route("GET", u"/reply"_s,
                 FakeResponse{.body = packed,
                              .contentType = "application/json; charset=utf-8",
                              .headers = {{"Content-Encoding", "deflate"}}});
    HttpClient client;
    const QUrl url = server.baseUrl().resolved(QUrl(u"/reply"_s));
    measure(what, [&] {
        try {
            waitForTask(client.send(HttpRequest::get(url)));
        } catch (const NetworkError& error) {
            return error.message();
        }
        return u"arrived"_s;
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (which == u"office365")
        listing(EmailProvider::office365);
    else if (which == u"gmail")
        listing(EmailProvider::gmail);
    else if (which == u"bomb")
        compressed("a reply unpacking to 600 MiB, sent 600 KiB", deflatedRun(4 * HttpRequest::maxBodySize));
    else if (which == u"large")
        compressed("a reply unpacking to 600 MiB, sent 30 MiB", deflatedMixture(4 * HttpRequest::maxBodySize));
    else
        std::fprintf(stderr, "usage: bench_replymemory office365|gmail|bomb|large\n");
    return 0;
}
