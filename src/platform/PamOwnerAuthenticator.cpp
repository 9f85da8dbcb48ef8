#include "platform/PamOwnerAuthenticator.h"

#include "core/AppLogger.h"
#include "platform/PasswordAnswer.h"
#include "platform/PendingWork.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qm {

namespace {

struct Credentials
{
    QByteArray user;
    QByteArray password;
};

// Answers PAM's prompts: the password for hidden prompts, the user name for
// visible ones, nothing for messages. PAM frees the answers itself.
int converse(int count, const pam_message** messages, pam_response** responses, void* context)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    const auto* credentials = static_cast<const Credentials*>(context);
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (answers == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = strdup(credentials->password.constData());
            break;
        case PAM_PROMPT_ECHO_ON:
            answers[i].resp = strdup(credentials->user.constData());
            break;
        default:
            break;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// Overwrites the text's buffer in place, in every copy that shares it: the
// copies the check and the worker were handed are of that one buffer.
void wipeShared(QString& text)
{
    if (!text.isEmpty())
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

QString reasonFor(pam_handle_t* handle, int status)
{
    if (status == PAM_AUTH_ERR || status == PAM_USER_UNKNOWN)
        return QStringLiteral("The password is incorrect.");
    if (status == PAM_MAXTRIES)
        return QStringLiteral("Too many incorrect passwords. Try again later.");
    return QString::fromLocal8Bit(pam_strerror(handle, status));
}

} // namespace

PamOwnerAuthenticator::PamOwnerAuthenticator(QString pamService, QObject* parent)
    : PamOwnerAuthenticator(
        currentUserName(),
        [pamService, folder = configFolderFromEnvironment()](const QString& user, const QString& password) {
            return checkWithPam(pamService, folder, user, password);
        },
        parent)
{
}

PamOwnerAuthenticator::PamOwnerAuthenticator(QString userName, PasswordCheck check, QObject* parent)
    : QObject(parent)
    , m_userName(std::move(userName))
    , m_check(std::move(check))
{
}

// A request still waiting for the password ends as cancelled.
PamOwnerAuthenticator::~PamOwnerAuthenticator()
{
    if (const std::shared_ptr<PasswordAnswer> answer = std::exchange(m_answer, nullptr))
        answer->give(false, QString());
}

QCoro::Task<OwnerAuthenticationResult> PamOwnerAuthenticator::authenticate(QString reason)
{
    // Nobody answers once the program ends: the wait ends as cancelled.
    const CancelToken programEnd = PendingWork::token();
    if (programEnd.isCancelled())
        co_return OwnerAuthenticationResult::cancelledByUser();
    if (!m_answer)
        m_answer = std::make_shared<PasswordAnswer>();
    const std::shared_ptr<PasswordAnswer> answer = m_answer;
    ++m_waiting;
    Q_EMIT passwordRequested(reason);
    const QPointer<PamOwnerAuthenticator> self(this);
    {
        const PendingWait pending;
        const auto ending = programEnd.onCancel([self] {
            if (self)
                self->cancel();
        });
        co_await qCoro(answer.get(), &PasswordAnswer::given);
    }
    if (!self)
        co_return OwnerAuthenticationResult::cancelledByUser();
    --m_waiting;
    const QString password = answer->password();
    if (!answer->submitted())
        co_return OwnerAuthenticationResult::cancelledByUser();
    if (m_userName.isEmpty())
        co_return OwnerAuthenticationResult::failedWith(QStringLiteral("The current user could not be determined."));
    // This request's own copy: wiping it touches neither the caller's text
    // nor the copy of another request that the same answer serves.
    QString secret(password.constData(), password.size());
    QFuture<OwnerAuthenticationResult> check = QtConcurrent::run(m_check, m_userName, secret);
    OwnerAuthenticationResult result;
    {
        const PendingWait checking;
        result = co_await check;
    }
    wipeShared(secret);
    co_return result;
}

void PamOwnerAuthenticator::submitPassword(const QString& password)
{
    const std::shared_ptr<PasswordAnswer> answer = std::exchange(m_answer, nullptr);
    if (answer)
        answer->give(true, password);
    Q_EMIT answered(true, password);
}

void PamOwnerAuthenticator::cancel()
{
    const std::shared_ptr<PasswordAnswer> answer = std::exchange(m_answer, nullptr);
    if (answer)
        answer->give(false, QString());
    Q_EMIT answered(false, QString());
}

OwnerAuthenticationResult PamOwnerAuthenticator::checkWithPam(const QString& pamService, const QString& configFolder,
                                                              const QString& user, const QString& password)
{
    Credentials credentials{user.toLocal8Bit(), password.toUtf8()};
    const pam_conv conversation{&converse, &credentials};
    const QByteArray folder = configFolder.toLocal8Bit();
    pam_handle_t* handle = nullptr;
    int status = pam_start_confdir(pamService.toLocal8Bit().constData(), credentials.user.constData(), &conversation,
                                   folder.isEmpty() ? nullptr : folder.constData(), &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_SILENT);
    const OwnerAuthenticationResult result = status == PAM_SUCCESS
                                                 ? OwnerAuthenticationResult::succeeded()
                                                 : OwnerAuthenticationResult::failedWith(reasonFor(handle, status));
    if (handle != nullptr)
        pam_end(handle, status);
    wipe(credentials.password);
    return result;
}

QString PamOwnerAuthenticator::configFolderFromEnvironment()
{
    const QString folder = qEnvironmentVariable("QUILLMARSH_PAM_CONFIG_DIR");
    if (!folder.isEmpty())
        AppLogger::auth().info(QStringLiteral("Reading the login check's PAM services from QUILLMARSH_PAM_CONFIG_DIR"));
    return folder;
}

QString PamOwnerAuthenticator::currentUserName()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace qm
