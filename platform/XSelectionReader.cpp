#include "platform/XSelectionReader.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace XSelectionReader {

namespace {

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events allocated with malloc.
struct FreeWithC {
    void operator()(void* pointer) const { std::free(pointer); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeWithC>;
template <typename T>
using Owned = std::unique_ptr<T, FreeWithC>;

Reply replyOf(Outcome outcome, qint64 size = 0, const QString& detail = QString())
{
    Reply reply;
    reply.outcome = outcome;
    reply.size = size;
    reply.detail = detail;
    return reply;
}

// One read: a connection and an unmapped window of its own, asking the owner to write
// the value into a property of that window.
class Session {
public:
    explicit Session(const Request& request) : m_request(request) {}
    ~Session()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Reply run()
    {
        int screenNumber = 0;
        // A connect can fail now and then on a busy server's socket: try again briefly.
        for (int attempt = 0;; ++attempt) {
            m_connection = xcb_connect(m_request.display.isEmpty() ? nullptr : m_request.display.constData(), &screenNumber);
            if (!xcb_connection_has_error(m_connection))
                break;
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            if (attempt == 4 || cancelled())
                return replyOf(cancelled() ? Outcome::Cancelled : Outcome::Failed, 0,
                               QStringLiteral("the display could not be reached"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem <= 0)
            return replyOf(Outcome::Failed, 0, QStringLiteral("the display has no such screen"));
        const xcb_screen_t* screen = screens.data;

        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

        const QByteArray names[] = {m_request.selection, m_request.target, QByteArrayLiteral("INCR"),
                                    QByteArrayLiteral("_TQ_SELECTION_VALUE"), QByteArrayLiteral("_TQ_SELECTION_TIME")};
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const QByteArray& name : names)
            cookies.push_back(xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()));
        xcb_atom_t atoms[std::size(names)] = {};
        for (size_t i = 0; i < cookies.size(); ++i) {
            const Owned<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
            if (!atom)
                return replyOf(Outcome::Failed, 0, QStringLiteral("the display stopped answering"));
            atoms[i] = atom->atom;
        }
        m_selection = atoms[0];
        m_target = atoms[1];
        m_incr = atoms[2];
        m_property = atoms[3];
        const xcb_atom_t timeProperty = atoms[4];

        const Owned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        if (!owner || owner->owner == XCB_NONE)
            return replyOf(Outcome::NotOffered);

        // The request carries a real server time, as owners may refuse CurrentTime: an
        // empty append to a property of our window reports one.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        Event stamped;
        if (const std::optional<Reply> stopped = wait(stamped, [&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return notify->window == m_window && notify->atom == timeProperty;
            }))
            return *stopped;
        const xcb_timestamp_t time = reinterpret_cast<const xcb_property_notify_event_t*>(stamped.get())->time;

        xcb_convert_selection(m_connection, m_window, m_selection, m_target, m_property, time);
        xcb_flush(m_connection);
        Event answer;
        if (const std::optional<Reply> stopped = wait(answer, [&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                return notify->requestor == m_window && notify->selection == m_selection;
            }))
            return *stopped;
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get())->property == XCB_NONE)
            return replyOf(Outcome::NotOffered);

        Reply reply = value();
        if (reply.outcome == Outcome::Read && m_request.target == "TARGETS")
            reply = targetNames(reply.bytes);
        return reply;
    }

private:
    bool cancelled() const { return m_request.cancelled && m_request.cancelled->load(); }

    // Waits for an event `match` accepts (others are dropped), at most the request's
    // time-out. None when it came, else the reply that ends the read. A wait that is not
    // `cancellable` goes on past a cancel (a transfer under way is taken to its end).
    template <typename Match>
    std::optional<Reply> wait(Event& got, Match match, bool cancellable = true)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_request.timeoutMs);
        const int descriptor = xcb_get_file_descriptor(m_connection);
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
                Event event(raw);
                if (event->response_type != 0 && match(event.get())) {
                    got = std::move(event);
                    return std::nullopt;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return replyOf(Outcome::Failed, 0, QStringLiteral("the connection to the display broke"));
            if (cancellable && cancelled())
                return replyOf(Outcome::Cancelled);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return replyOf(Outcome::TimedOut);
            // Short slices, so a cancel is seen soon.
            pollfd readable{descriptor, POLLIN, 0};
            ::poll(&readable, 1, int(std::min<long long>(left, 50)));
        }
    }

    Owned<xcb_get_property_reply_t> property(bool remove, uint32_t longLength)
    {
        return Owned<xcb_get_property_reply_t>(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, remove ? 1 : 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength),
            nullptr));
    }

    Reply broken() const { return replyOf(Outcome::Failed, 0, QStringLiteral("the connection to the display broke")); }

    // The value the owner wrote: whole, or chunk by chunk after an INCR announcement.
    Reply value()
    {
        const Owned<xcb_get_property_reply_t> head = property(false, 1);
        if (!head)
            return broken();
        const qint64 max = std::max<qint64>(m_request.maxBytes, 0);
        if (head->type != m_incr) {
            const qint64 size = qint64(xcb_get_property_value_length(head.get())) + head->bytes_after;
            if (size > max) {
                xcb_delete_property(m_connection, m_window, m_property);
                xcb_flush(m_connection);
                return replyOf(Outcome::TooLarge, size);
            }
            const Owned<xcb_get_property_reply_t> whole = property(true, uint32_t((size + 3) / 4));
            if (!whole)
                return broken();
            Reply reply = replyOf(Outcome::Read, size);
            reply.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(whole.get())),
                                     xcb_get_property_value_length(whole.get()));
            return reply;
        }

        // INCR: the value announced is a lower bound of the size. Refused above the
        // limit before any chunk comes over; the owner gives up when our window goes.
        quint32 announced = 0;
        if (xcb_get_property_value_length(head.get()) >= 4)
            std::memcpy(&announced, xcb_get_property_value(head.get()), 4);
        if (qint64(announced) > max)
            return replyOf(Outcome::TooLarge, announced);
        // An owner that announces no size learns of no refusal: some wait for the next
        // chunk to be asked for ever after and answer no one again, some fail writing to
        // our window once it is gone and lose the clipboard (xclip dies of the X error).
        // So once chunks come, the transfer is taken to its end however long it runs: past
        // the limit, or after a cancel, the rest is taken and dropped. Only an owner that
        // stops sending (the time-out) or a broken connection ends it early.
        qint64 total = 0;
        QByteArray bytes;
        bytes.reserve(qsizetype(announced));
        // Deleting the announcement asks for the first chunk.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        for (;;) {
            Event event;
            if (const std::optional<Reply> stopped = wait(
                    event,
                    [&](const xcb_generic_event_t* raw) {
                        if ((raw->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                            return false;
                        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
                        return notify->window == m_window && notify->atom == m_property
                            && notify->state == XCB_PROPERTY_NEW_VALUE;
                    },
                    false))
                return *stopped;
            // Reading it whole deletes it, which asks for the next one.
            const Owned<xcb_get_property_reply_t> chunk = property(true, UINT32_MAX / 4);
            if (!chunk)
                return broken();
            const int length = xcb_get_property_value_length(chunk.get());
            if (chunk->type == XCB_NONE)
                continue;
            if (length == 0)
                break;
            total += length;
            if (total > max || cancelled()) {
                bytes = QByteArray();
                continue;
            }
            bytes.append(static_cast<const char*>(xcb_get_property_value(chunk.get())), length);
        }
        if (cancelled())
            return replyOf(Outcome::Cancelled, total);
        if (total > max)
            return replyOf(Outcome::TooLarge, total);
        Reply reply = replyOf(Outcome::Read, bytes.size());
        reply.bytes = std::move(bytes);
        return reply;
    }

    // The atoms of a TARGETS answer as names.
    Reply targetNames(const QByteArray& atoms)
    {
        const auto count = atoms.size() / qsizetype(sizeof(xcb_atom_t));
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (qsizetype i = 0; i < count; ++i) {
            xcb_atom_t atom = 0;
            std::memcpy(&atom, atoms.constData() + i * sizeof(xcb_atom_t), sizeof(atom));
            cookies.push_back(xcb_get_atom_name(m_connection, atom));
        }
        Reply reply = replyOf(Outcome::Read, atoms.size());
        for (const xcb_get_atom_name_cookie_t cookie : cookies) {
            const Owned<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
            if (!name)
                continue;
            const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
            if (!reply.targets.contains(text))
                reply.targets.append(text);
        }
        return reply;
    }

    const Request& m_request;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_target = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
};

} // namespace

Reply read(const Request& request)
{
    Session session(request);
    return session.run();
}

} // namespace XSelectionReader
