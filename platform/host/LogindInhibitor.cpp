/*
 * Takes a sleep inhibitor lock from logind over D-Bus and returns it as a descriptor the caller
 * owns. It connects to the system bus or to a given address, checks that the bus can carry file
 * descriptors, sends Inhibit with the request's four strings and waits a bounded time for the
 * answer. A reply with exactly one valid descriptor is duplicated close-on-exec and returned;
 * every other outcome returns -1 with a short description in `problem`.
 */
#include "platform/host/LogindInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <fcntl.h>

namespace host {
namespace {

// logind answers at once; a bus that does not answer within this time must
// not hold up the update, which goes on without the lock.
constexpr int AnswerTimeoutMs = 5000;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Plain(const QString& text) {
    return text.toStdString();
}

} // namespace

int TakeLogindInhibitor(const std::string& busAddress, const InhibitRequest& request, std::string& problem) {
    // A bus at a given address is connected under a name built from that address, so calls with
    // the same address share one Qt connection.
    QDBusConnection bus = busAddress.empty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(Q(busAddress), Q("varnex-login " + busAddress));
    if (!bus.isConnected()) {
        problem = "no system bus (" + Plain(bus.lastError().message()) + ")";
        return -1;
    }
    // Inhibit's answer is a descriptor, so a bus that cannot pass descriptors could never deliver
    // the lock.
    if (!bus.connectionCapabilities().testFlag(QDBusConnection::UnixFileDescriptorPassing)) {
        problem = "the bus passes no file descriptors";
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << Q(request.What) << Q(request.Who) << Q(request.Why) << Q(request.Mode);
    // QDBus::Block waits without running an event loop; a timeout comes back as an error message
    // and is reported like any other error.
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        problem = Plain(reply.errorName()) + ": " + Plain(reply.errorMessage());
        return -1;
    }
    const QList<QVariant> answer = reply.arguments();
    // The reply must be exactly one argument that converts to a Unix descriptor.
    if (answer.size() != 1 || !answer.front().canConvert<QDBusUnixFileDescriptor>()) {
        problem = "logind answered without a file descriptor (signature " + Plain(reply.signature()) + ")";
        return -1;
    }
    const QDBusUnixFileDescriptor held = answer.front().value<QDBusUnixFileDescriptor>();
    if (!held.isValid()) {
        problem = "logind answered with an invalid file descriptor";
        return -1;
    }
    // The message's copy closes with it: the lock is held by a copy of our own.
    const int fd = ::fcntl(held.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        problem = "the lock's descriptor could not be kept";
        return -1;
    }
    return fd;
}

} // namespace host
