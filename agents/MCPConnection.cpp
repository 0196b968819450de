/*
 * Carries out the per-connection behaviour declared in MCPConnection.h on a raw non-blocking
 * descriptor, driven by a read and a write notifier and two single-shot timers. Bytes read in
 * readable pass through take, which parses the head once its blank line arrives, applies the
 * refusals and waits for the whole body. A whole request is then admitted or parked, and serve
 * hands it to the handler. Every path leads to answer, which moves to closing, arms the linger
 * timer and flushes; flush and readable decide when finish closes the descriptor and schedules
 * deletion.
 */
#include "agents/MCPConnection.h"

#include "agents/MCPHttp.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

// What one wake-up of the reader takes at most, so a client that sends without end
// never holds the main thread.
constexpr qint64 ReadPerWake = 1 << 20;

// Reads and drops what the client has sent so far, without waiting, so that closing the
// socket does not reset the connection and take the answer with it.
void discardPending(int fd)
{
    // At most ReadPerWake bytes are dropped per call; a client that keeps sending past that is
    // closed on anyway.
    char chunk[65536];
    for (qint64 taken = 0; taken < ReadPerWake;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of stream, and a negative result (nothing queued, or an error) also ends the
        // drain, so it never blocks.
        if (got <= 0)
            return;
        taken += got;
    }
}

} // namespace

bool MCPConnection::hasBeenSlow(qint64 ageMs, qint64 quietMs, qint64 received, const Patience& patience)
{
    if (ageMs < patience.graceMs)
        return false;
    // Compares rates without dividing: received*1000 < minimumRate*ageMs means fewer bytes a
    // second than the minimum. With grace 1000, rate 100, age 4000 ms and 300 bytes, 300000 <
    // 400000, so it is slow even if a byte just came.
    return quietMs >= patience.graceMs || received * 1000 < patience.minimumRate * ageMs;
}

void MCPConnection::answerAtOnce(qintptr fd, const QByteArray& response)
{
    const int socket = int(fd);
    // Sends only what the socket buffer takes now; EAGAIN or an error ends the loop and the rest
    // is not sent.
    for (qsizetype sent = 0; sent < response.size();) {
        const ssize_t wrote = ::send(socket, response.constData() + sent, size_t(response.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        sent += wrote;
    }
    ::shutdown(socket, SHUT_WR);
    // Writing is shut down first, so the client sees the response end even when the drain stops at
    // ReadPerWake.
    discardPending(socket);
    ::close(socket);
}

MCPConnection::MCPConnection(qintptr fd, const Settings& settings, Handler handler, Admit admit, QObject* parent)
    : QObject(parent)
    , m_fd(int(fd))
    , m_reader(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_writer(new QSocketNotifier(fd, QSocketNotifier::Write, this))
    , m_deadline(new QTimer(this))
    , m_linger(new QTimer(this))
    , m_settings(settings)
    , m_handler(std::move(handler))
    , m_admit(std::move(admit))
{
    // age(), m_lastByteAt and m_answeredAt are all measured from here.
    m_clock.start();
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Writing is watched only while flush holds bytes the socket would not take.
    m_writer->setEnabled(false);
    connect(m_reader, &QSocketNotifier::activated, this, &MCPConnection::readable);
    connect(m_writer, &QSocketNotifier::activated, this, &MCPConnection::writable);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &MCPConnection::timeOut);
    // Head and body share this one deadline, counted from the connection.
    m_deadline->start(settings.requestTimeoutMs);
    m_linger->setSingleShot(true);
    // Linger expiry closes whether or not the client ever closed.
    connect(m_linger, &QTimer::timeout, this, &MCPConnection::finish);
}

MCPConnection::~MCPConnection()
{
    // Notifiers go before the descriptor closes, so none watches a closed or reused number.
    delete m_reader;
    delete m_writer;
    if (m_fd >= 0)
        ::close(m_fd);
}

void MCPConnection::readable()
{
    char chunk[65536];
    qint64 taken = 0;
    // Bounded per wake-up; the read notifier fires again while bytes remain.
    while (m_fd >= 0 && taken < ReadPerWake) {
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            taken += got;
            // take may move the stage on within this loop, so the stage is checked again after it.
            if (m_stage == Stage::reading) {
                m_received += got;
                m_lastByteAt = age();
                take(QByteArray(chunk, qsizetype(got)));
            }
            // Waiting or handling: the rest waits in the socket; closing: dropped.
            if (m_stage == Stage::waiting || m_stage == Stage::handling)
                return;
            // Closing keeps reading to drop the client's bytes until EAGAIN or end of stream.
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Any other read error closes without an answer.
        if (got < 0)
            return finish();
        // The client has stopped sending; it may still read.
        m_peerDone = true;
        // Disabled, or end of stream would keep signalling.
        m_reader->setEnabled(false);
        if (m_stage == Stage::reading) {
            // A client that half-closes having sent nothing is closed unanswered; one with a
            // partial request gets 400.
            if (m_buffer.isEmpty())
                return finish();
            return answer(MCPHttp::incomplete());
        }
        // While the response is still going out, flush sees m_peerDone and finishes once it is
        // sent.
        if (m_stage == Stage::closing && m_sentAll)
            finish();
        return;
    }
}

void MCPConnection::writable() { flush(); }

void MCPConnection::readPending()
{
    // Only the reading stage takes bytes; in any other stage they stay in the socket.
    if (m_stage == Stage::reading)
        readable();
}

void MCPConnection::take(const QByteArray& data)
{
    const qsizetype had = m_buffer.size();
    m_buffer += data;
    if (!m_head) {
        // Only the new bytes (and the three before them) can complete the blank line.
        if (m_buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, had - 3)) >= 0)
            m_head = MCPHttp::readHead(m_buffer);
        if (!m_head) {
            // Without a head, the limit applies to the buffer as it grows, checked on each chunk.
            if (m_buffer.size() > m_settings.requestBytes)
                answer(MCPHttp::tooLarge());
            return;
        }
        // A page in a browser may reach loopback too; it names itself in Origin, and
        // a rebound host name shows in Host.
        for (const QByteArray& host : std::as_const(m_head->hosts)) {
            if (!MCPHttp::isOwnHost(host, m_settings.port))
                return answer(MCPHttp::forbidden());
        }
        for (const QByteArray& origin : std::as_const(m_head->origins)) {
            if (!MCPHttp::isLoopbackOrigin(origin))
                return answer(MCPHttp::forbidden());
        }
        // Fixed order: a foreign Host or Origin gets 403 before a bad length gets 400 or a wrong
        // type 415.
        if (m_head->malformedLength)
            return answer(MCPHttp::badRequest());
        if (!MCPHttp::hasJsonType(*m_head))
            return answer(MCPHttp::notJson());
    }

    const qint64 arrived = m_buffer.size() - m_head->bodyStart;
    const qint64 length = m_head->contentLength.value_or(arrived);
    // Decided as soon as the length is known: with a limit of 1000, a 200-byte head and
    // Content-Length 900, 1100 > 1000 gives 413 before the body arrives.
    if (m_head->bodyStart + length > m_settings.requestBytes)
        return answer(MCPHttp::tooLarge());
    if (arrived < length)
        return;
    // The buffer now holds only the body; bytes past Content-Length are dropped.
    m_buffer = m_buffer.mid(m_head->bodyStart, length);
    if (m_admit && !m_admit(*this)) {
        // A whole request waits for room as long again, however long it took to arrive.
        m_deadline->start(m_settings.requestTimeoutMs);
        return setStage(Stage::waiting);
    }
    serve();
}

void MCPConnection::serve()
{
    m_deadline->stop();
    setStage(Stage::handling);
    const QPointer<MCPConnection> self(this);
    // The body is handed over and the buffer emptied; the reply goes through a QPointer because it
    // may come after this connection has been deleted.
    m_handler(std::exchange(m_buffer, QByteArray()), [self](const QByteArray& response) {
        if (self)
            self->answer(response);
    });
}

void MCPConnection::proceed()
{
    // Does nothing when it comes after the wait ran out or the socket closed.
    if (m_stage == Stage::waiting && m_fd >= 0)
        serve();
}

void MCPConnection::refuse(const QByteArray& response) { answer(response); }

void MCPConnection::timeOut()
{
    // In waiting, the restarted deadline means the whole request waited its full time for room.
    if (m_stage == Stage::waiting)
        return answer(MCPHttp::busy());
    if (m_stage != Stage::reading)
        return;
    // With no head yet the answer is the 200 bad request; with a short body it is 408.
    answer(m_head ? MCPHttp::timedOut() : MCPHttp::badRequest());
}

bool MCPConnection::mayGiveWay(const Patience& patience) const
{
    if (m_fd < 0)
        return false;
    const qint64 now = age();
    // An answered connection gives way once all is sent, or once the client has held it for the
    // grace time.
    if (m_stage == Stage::closing)
        return m_sentAll || now - m_answeredAt >= patience.graceMs;
    if (m_stage != Stage::reading)
        return false;
    // With no byte yet, the whole age counts as quiet.
    const qint64 quiet = m_lastByteAt < 0 ? now : now - m_lastByteAt;
    return hasBeenSlow(now, quiet, m_received, patience);
}

void MCPConnection::evict()
{
    if (m_fd < 0)
        return;
    // timeOut queues an answer that flush sends as far as it can without waiting; finish then
    // closes, sent or not.
    if (m_stage == Stage::reading)
        timeOut();
    if (m_fd >= 0)
        discardPending(m_fd);
    finish();
}

void MCPConnection::answer(const QByteArray& response)
{
    // The first answer wins; a handler reply after a refusal or time-out is dropped.
    if (m_stage == Stage::closing || m_fd < 0)
        return;
    m_deadline->stop();
    m_buffer.clear();
    m_out = response;
    m_answeredAt = age();
    setStage(Stage::closing);
    // Sending and the reading that follows it take at most this long.
    m_linger->start(m_settings.lingerMs);
    flush();
}

void MCPConnection::flush()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t sent = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            m_out.remove(0, sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writer->setEnabled(true);
            return;
        }
        return finish(); // the client is gone
    }
    if (m_fd < 0)
        return;
    m_writer->setEnabled(false);
    m_sentAll = true;
    // A client already done sending leaves nothing to drain, so close now; otherwise half-close
    // and let readable drop bytes until end of stream or linger expiry.
    if (m_peerDone)
        return finish();
    ::shutdown(m_fd, SHUT_WR);
}

void MCPConnection::finish()
{
    if (m_fd < 0)
        return;
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    m_deadline->stop();
    m_linger->stop();
    ::close(m_fd);
    // -1 marks the connection closed; entry points check it, so late signals and replies do
    // nothing.
    m_fd = -1;
    setStage(Stage::closing);
    // Deferred, so callers still on the stack return through a live object.
    deleteLater();
}

void MCPConnection::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    // Reading is watched in reading (the request) and closing (the drain), and never after end of
    // stream.
    if (m_fd >= 0)
        m_reader->setEnabled((stage == Stage::reading || stage == Stage::closing) && !m_peerDone);
    Q_EMIT stageChanged();
}
