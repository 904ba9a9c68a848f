/*
 * Turns each PasswordKeyring call into one QtKeychain job that makeJob builds and the call starts.
 * When the job finishes, its error code is turned into a Status and handed to the caller's
 * callback, and the job then deletes itself. Every key is filed under the service name given at
 * construction.
 */
#include "publish/DesktopKeyring.h"

#include <qt6keychain/keychain.h>

namespace {

PasswordKeyring::Status statusOf(const QKeychain::Job &job)
{
    // Only a missing entry gets a status of its own; any other QtKeychain error reports
    // Unavailable.
    switch (job.error()) {
    case QKeychain::NoError:
        return PasswordKeyring::Status::Ok;
    case QKeychain::EntryNotFound:
        return PasswordKeyring::Status::NotFound;
    default:
        return PasswordKeyring::Status::Unavailable;
    }
}

// Sets up a job that deletes itself after answering, never stores the secret
// anywhere but the keyring, and calls onFinished with itself.
template <typename JobType, typename Callback>
JobType *makeJob(const QString &service, const QString &key, Callback onFinished)
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // The job is the connection's context, so the lambda lives and dies with it; the cast holds
    // because finished passes the emitting job, created here as a JobType.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [onFinished = std::move(onFinished)](QKeychain::Job *finished) {
                         onFinished(static_cast<JobType &>(*finished));
                     });
    return job;
}

}  // namespace

DesktopKeyring::DesktopKeyring(QString service) : m_service(std::move(service)) {}

void DesktopKeyring::Read(const QString &key, ReadDone done)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_service, key, [done = std::move(done)](QKeychain::ReadPasswordJob &j) {
        const Status status = statusOf(j);
        // The text is passed on only with Ok, so NotFound and Unavailable both give an empty
        // password.
        done(status, status == Status::Ok ? j.textData() : QString());
    });
    job->start();
}

void DesktopKeyring::Write(const QString &key, const QString &password, Done done)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_service, key, [done = std::move(done)](QKeychain::WritePasswordJob &j) {
        done(statusOf(j));
    });
    // The password has to be set before start, which begins the write.
    job->setTextData(password);
    job->start();
}

void DesktopKeyring::Remove(const QString &key, Done done)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(m_service, key, [done = std::move(done)](QKeychain::DeletePasswordJob &j) {
        done(statusOf(j));
    });
    job->start();
}
