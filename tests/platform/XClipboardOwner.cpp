// A small program of the tests that owns the X clipboard (CLIPBOARD) and offers one
// file's bytes under one target, the way another application would.
//
//   tq_xclipboard_owner DISPLAY FILE TARGET [--chunk N] [--announce N] [--hold] [--silent] [--stubborn]
//
// Values larger than the chunk size go over incrementally (INCR), announcing the file's
// size unless --announce gives another (0: none). --hold keeps the first chunk back
// until a line arrives on standard input (saying "asked" when the requestor asks for it); --silent never answers a request; --stubborn
// behaves as some programs do: it does not notice a requestor's window going away and
// ignores every other request while a transfer runs, so a transfer left unfinished
// leaves it answering no one. It prints
// "ready" once it owns the selection, "incr N" when an incremental transfer begins (N
// announced), then "done N" or "aborted N" (bytes sent) when it ends, and runs until standard input closes.

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const std::string& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void notify(xcb_connection_t* connection, const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

struct Transfer {
    bool active = false;
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    size_t sent = 0;
    bool asked = false; // the requestor deleted the property: it wants the next chunk
    bool finished = false; // the last, empty chunk went out
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DISPLAY FILE TARGET [--chunk N] [--announce N] [--hold] [--silent] [--stubborn]\n",
                     argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t chunk = 256 * 1024;
    long long announce = -1;
    bool hold = false;
    bool silent = false;
    bool stubborn = false;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--chunk" && i + 1 < argc)
            chunk = std::strtoull(argv[++i], nullptr, 10);
        else if (option == "--announce" && i + 1 < argc)
            announce = std::strtoll(argv[++i], nullptr, 10);
        else if (option == "--hold")
            hold = true;
        else if (option == "--silent")
            silent = true;
        else if (option == "--stubborn")
            stubborn = true;
    }
    if (chunk == 0)
        chunk = 1;

    // A busy server's socket may turn a connect away now and then: try again a while.
    xcb_connection_t* connection = nullptr;
    for (int attempt = 0;; ++attempt) {
        connection = xcb_connect(argv[1], nullptr);
        if (!xcb_connection_has_error(connection))
            break;
        xcb_disconnect(connection);
        if (attempt == 40) {
            std::fprintf(stderr, "cannot reach display %s\n", argv[1]);
            return 1;
        }
        usleep(50000);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = intern(connection, "CLIPBOARD");
    const xcb_atom_t targets = intern(connection, "TARGETS");
    const xcb_atom_t incr = intern(connection, "INCR");
    const xcb_atom_t target = intern(connection, argv[3]);
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owning = owner && owner->owner == window;
    std::free(owner);
    if (!owning) {
        std::fprintf(stderr, "could not own the clipboard\n");
        return 1;
    }
    say("ready");

    Transfer transfer;
    bool released = !hold;
    const auto sendChunk = [&] {
        const size_t length = std::min(chunk, data.size() - transfer.sent);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, target, 8,
                            uint32_t(length), data.data() + transfer.sent);
        xcb_flush(connection);
        transfer.sent += length;
        transfer.asked = false;
        if (length == 0) {
            say("done " + std::to_string(transfer.sent));
            transfer = Transfer();
        }
    };
    const auto abort = [&] {
        if (!transfer.active)
            return;
        say("aborted " + std::to_string(transfer.sent));
        transfer = Transfer();
    };

    pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == 0) {
                // An error: the requestor's window went while we wrote to it.
                abort();
            } else if (type == XCB_SELECTION_REQUEST && !silent && !(stubborn && transfer.active)) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, target};
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM,
                                        32, 2, offered);
                    notify(connection, *request, property);
                } else if (request->target != target || transfer.active) {
                    notify(connection, *request, XCB_NONE);
                } else if (data.size() <= chunk) {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, target, 8,
                                        uint32_t(data.size()), data.data());
                    notify(connection, *request, property);
                } else {
                    const uint32_t announced = uint32_t(announce < 0 ? data.size() : size_t(announce));
                    const uint32_t mask =
                        XCB_EVENT_MASK_PROPERTY_CHANGE | (stubborn ? 0u : uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY));
                    xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, &mask);
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1,
                                        &announced);
                    notify(connection, *request, property);
                    transfer = Transfer();
                    transfer.active = true;
                    transfer.requestor = request->requestor;
                    transfer.property = property;
                    say("incr " + std::to_string(announced));
                }
            } else if (type == XCB_PROPERTY_NOTIFY && transfer.active) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (change->window == transfer.requestor && change->atom == transfer.property
                    && change->state == XCB_PROPERTY_DELETE) {
                    transfer.asked = true;
                    if (released)
                        sendChunk();
                    else
                        say("asked");
                }
            } else if (type == XCB_DESTROY_NOTIFY && transfer.active) {
                const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (gone->window == transfer.requestor)
                    abort();
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            return 1;
        if (poll(watched, 2, -1) < 0)
            continue;
        if (watched[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break;
            released = true;
            if (transfer.active && transfer.asked)
                sendChunk();
        }
    }
    xcb_disconnect(connection);
    return 0;
}
