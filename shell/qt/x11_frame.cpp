// The window manager's frames on X11: what the running manager does, the frame
// a window will get learned before it is shown, and the window shown centred by it.
#include "shell/qt/x11_frame.h"

#include "shell/qt/x11.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace shell::qt {
namespace {

// The primary monitor in the X server's pixels, and the device pixels per
// device-independent pixel. The toolkit keeps a screen's top-left corner in
// device pixels and scales only its size.
struct Monitor {
    QRect native;
    QPoint desktopTopLeft;
    qreal ratio = 1.0;
};

Monitor PrimaryMonitor(const QScreen& screen)
{
    const qreal ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    const QRect logical = screen.geometry();
    return {QRect(logical.topLeft(), QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio))),
            screen.virtualGeometry().topLeft(), ratio};
}

// _NET_WORKAREA (one rectangle for the whole desktop, panels of every
// monitor taken off) within the monitor; the monitor itself where no window
// manager sets it or it leaves nothing of the monitor.
QRect NativeWorkArea(xcb_connection_t* connection, const QRect& monitor)
{
    const xcb_window_t root = RootWindow(connection);
    uint32_t desktop = 0;
    ReadCardinals(connection, root, Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, &desktop, 1);
    // Four values a desktop; a manager with many desktops has no more than a few dozen.
    if (desktop > 64)
        desktop = 0;
    uint32_t areas[4 * 65] = {};
    const int got = ReadCardinals(connection, root, Atom(connection, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, areas,
                                  static_cast<int>(4 * (desktop + 1)));
    const uint32_t* area = got >= static_cast<int>(4 * (desktop + 1)) ? areas + 4 * desktop
                           : got >= 4                                 ? areas
                                                                      : nullptr;
    if (!area)
        return monitor;
    const QRect work = QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                             static_cast<int>(area[3]))
                           .intersected(monitor);
    return work.isEmpty() ? monitor : work;
}

bool Lists(const uint32_t* atoms, int count, xcb_atom_t atom)
{
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

// What the running window manager says it does, read once per process: a
// manager starts before the programs it manages.
struct Manager {
    // It answers _NET_REQUEST_FRAME_EXTENTS. fluxbox (1.3) lists the request
    // and never answers it; it places a frame by the window's gravity
    // correctly, so it is not asked.
    bool answers = false;
    // A manager runs that does not take the request (twm; ctwm, with a
    // check window): nothing tells the frame before the map, nor how it
    // treats gravity.
    bool silent = false;
    bool setsExtents = false;  // _NET_FRAME_EXTENTS, after the map if not before
    bool composited = false;  // a compositing manager, which honours a window's opacity
    uint32_t desktops = 1, current = 0;
    uint32_t check = 0;  // its check window, which a manager started anew replaces
};

const Manager& RunningManager(xcb_connection_t* connection)
{
    static const Manager manager = [connection] {
        Manager found;
        const xcb_window_t root = RootWindow(connection);
        uint32_t check = 0;
        const bool checked = ReadCardinals(connection, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                                           XCB_ATOM_WINDOW, &check, 1) == 1;
        uint32_t supported[1024] = {};
        const int count = checked ? ReadCardinals(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM,
                                                  supported, 1024)
                                  : 0;
        const bool request = Lists(supported, count, Atom(connection, "_NET_REQUEST_FRAME_EXTENTS"));
        found.answers = request && NetWmName(connection, check) != "Fluxbox";
        found.check = checked ? check : 0;
        // A manager runs where some client redirects the root's children.
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
        found.silent =
            !request && attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
        found.setsExtents = Lists(supported, count, Atom(connection, "_NET_FRAME_EXTENTS"));
        ReadCardinals(connection, root, Atom(connection, "_NET_NUMBER_OF_DESKTOPS"), XCB_ATOM_CARDINAL, &found.desktops,
                      1);
        ReadCardinals(connection, root, Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, &found.current, 1);
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, Atom(connection, "_NET_WM_CM_S0")), nullptr));
        found.composited = owner && owner->owner != XCB_WINDOW_NONE;
        return found;
    }();
    return manager;
}

void RequestFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// How long an answer to the request may take. It is a cap, not a wait: every
// manager that answers does so within a few milliseconds (0.4-7 ms measured),
// and only a loaded machine takes longer; then waiting is better than placing
// without the frame, which IceWM and openbox get wrong by the title bar's
// height. fluxbox, which says it answers and never does, is not asked.
constexpr auto AnswerTime = std::chrono::milliseconds(100);

// left, right, top, bottom, as the manager set them, or none yet.
std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    uint32_t frame[4] = {};
    if (ReadCardinals(connection, window, Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, frame, 4) < 4)
        return std::nullopt;
    return QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]), static_cast<int>(frame[1]),
                    static_cast<int>(frame[3]));
}

constexpr uint32_t HintUserPosition = 1;
constexpr uint32_t HintProgramPosition = 4;
constexpr uint32_t HintMinSize = 16;
constexpr uint32_t HintMaxSize = 32;
constexpr uint32_t HintBaseSize = 256;
constexpr uint32_t HintWinGravity = 512;
constexpr uint32_t GravityNorthWest = 1;
constexpr uint32_t GravityCenter = 5;
constexpr uint32_t GravityStatic = 10;
constexpr int NormalHintsLength = 18;  // flags, x, y, ..., win_gravity

// Holds the X server for the few requests between the toolkit's mapping a
// window and our correcting its hints, so the window manager reads them corrected.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* connection) : connection_(connection)
    {
        xcb_grab_server(connection_);
        xcb_flush(connection_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
    ~ServerGrab()
    {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

void SetGravity(xcb_connection_t* connection, xcb_window_t window, uint32_t gravity, QPoint origin)
{
    uint32_t hints[NormalHintsLength] = {};
    ReadCardinals(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints, NormalHintsLength);
    hints[0] |= HintUserPosition | HintProgramPosition | HintWinGravity;
    hints[1] = static_cast<uint32_t>(origin.x());
    hints[2] = static_cast<uint32_t>(origin.y());
    hints[17] = gravity;
    // The toolkit, when it scales, gives a negative base size, which a
    // manager that honours it (fluxbox) turns into a window 65534 pixels wide.
    if (static_cast<int32_t>(hints[15]) < 0 || static_cast<int32_t>(hints[16]) < 0)
        hints[0] &= ~HintBaseSize;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        NormalHintsLength, hints);
}

void CopyProperty(xcb_connection_t* connection, xcb_window_t from, xcb_window_t to, xcb_atom_t property)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, from, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
    if (reply && reply->type != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, to, property, reply->type, reply->format,
                            static_cast<uint32_t>(xcb_get_property_value_length(reply.get()) / (reply->format / 8)),
                            xcb_get_property_value(reply.get()));
}

// A window of ours that the manager frames where nobody sees it, for a
// manager that tells no frame before the map or tells none at all
// (enlightenment 0.25 answers the request with zeros and draws its frame's
// corner where the client asked to be, whatever the gravity). It shows the
// frame's size, from _NET_FRAME_EXTENTS or else from the window tree as
// ICCCM allows, and where the manager put it for the position asked.
struct LearnedFrame {
    QMargins extents;
    bool frameAtRequest = false;  // the frame's corner went where the client asked; else the client stayed there
    bool operator==(const LearnedFrame&) const = default;
};

// The top-level window the manager put a client in; the client itself if none.
xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t client)
{
    const xcb_window_t root = RootWindow(connection);
    xcb_window_t window = client;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error));
        std::free(error);
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

// Where a framed client is on the root, and its frame: _NET_FRAME_EXTENTS,
// or else the window tree as ICCCM allows. None if it is not framed, or gone.
struct Framing {
    QPoint client;
    QMargins extents;
};

std::optional<Framing> FramingOf(xcb_connection_t* connection, xcb_window_t client)
{
    const xcb_window_t frame = TopLevelOf(connection, client);
    if (frame == client)
        return std::nullopt;
    xcb_generic_error_t* errors[3] = {};
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, client, RootWindow(connection), 0, 0), &errors[0]));
    const Reply<xcb_get_geometry_reply_t> outer(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), &errors[1]));
    const Reply<xcb_get_geometry_reply_t> inner(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), &errors[2]));
    for (xcb_generic_error_t* error : errors)
        std::free(error);
    if (!at || !outer || !inner)
        return std::nullopt;
    Framing framing{QPoint(at->dst_x, at->dst_y), {}};
    if (const std::optional<QMargins> told = FrameExtents(connection, client)) {
        framing.extents = *told;
    } else {
        const int border = outer->border_width * 2;
        const QPoint& c = framing.client;
        framing.extents =
            QMargins(c.x() - outer->x, c.y() - outer->y, outer->x + outer->width + border - (c.x() + inner->width),
                     outer->y + outer->height + border - (c.y() + inner->height));
    }
    const QMargins& e = framing.extents;
    if (e.left() < 0 || e.top() < 0 || e.right() < 0 || e.bottom() < 0)
        return std::nullopt;
    return framing;
}

// What a manager did with a window framed at `requested`: the client stayed
// there, or the frame's corner went there; none if it went elsewhere.
std::optional<LearnedFrame> Judge(const Framing& framing, QPoint requested)
{
    if (framing.client == requested)
        return LearnedFrame{framing.extents, false};
    // A manager that scales its frame may put the client a pixel off the
    // extents it tells (enlightenment on two monitors).
    const QPoint off = framing.client - requested - QPoint(framing.extents.left(), framing.extents.top());
    if (std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        return LearnedFrame{framing.extents, true};
    return std::nullopt;
}

// What these managers pick a frame by: enlightenment by type, owner, fixed
// size, whether the window takes the keyboard, and its states; twm and ctwm
// by owner and decorations.
struct FrameKind {
    uint32_t type = 0;
    bool owned = false;
    bool fixedSize = false;
    bool takesKeyboard = true;
    bool undecorated = false;
    std::vector<uint32_t> states;
    bool operator==(const FrameKind&) const = default;
};

FrameKind KindOf(xcb_connection_t* connection, xcb_window_t window)
{
    FrameKind kind;
    kind.type = Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    ReadCardinals(connection, window, Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, &kind.type, 1);
    uint32_t owner = 0;
    kind.owned = ReadCardinals(connection, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, &owner, 1) == 1;
    uint32_t size[NormalHintsLength] = {};
    ReadCardinals(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, size, NormalHintsLength);
    kind.fixedSize = (size[0] & HintMinSize) && (size[0] & HintMaxSize) && size[5] == size[7] && size[6] == size[8];
    uint32_t hints[2] = {};
    const bool input = ReadCardinals(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints, 2) < 2 ||
                       !(hints[0] & 1) || hints[1];
    uint32_t protocols[16] = {};
    const int count = ReadCardinals(connection, window, Atom(connection, "WM_PROTOCOLS"), XCB_ATOM_ATOM, protocols, 16);
    kind.takesKeyboard = input || Lists(protocols, count, Atom(connection, "WM_TAKE_FOCUS"));
    const xcb_atom_t motif = Atom(connection, "_MOTIF_WM_HINTS");
    uint32_t decorations[3] = {};
    kind.undecorated = ReadCardinals(connection, window, motif, motif, decorations, 3) == 3 && (decorations[0] & 2) &&
                       decorations[2] == 0;
    uint32_t states[16] = {};
    const int stated = ReadCardinals(connection, window, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, states, 16);
    kind.states.assign(states, states + stated);
    std::sort(kind.states.begin(), kind.states.end());
    return kind;
}

// One number for a kind of window at a scale.
uint32_t KeyOf(const FrameKind& kind, qreal ratio)
{
    uint32_t key = 2166136261u;  // FNV-1a
    auto mix = [&key](uint32_t value) {
        for (int i = 0; i < 4; ++i, value >>= 8)
            key = (key ^ (value & 0xFF)) * 16777619u;
    };
    mix(kind.type);
    mix(uint32_t(kind.owned) | uint32_t(kind.fixedSize) << 1 | uint32_t(kind.takesKeyboard) << 2 |
        uint32_t(kind.undecorated) << 3);
    for (uint32_t state : kind.states)
        mix(state);
    mix(static_cast<uint32_t>(qRound(ratio * 1000)));
    return key;
}

// What earlier windows showed of the running manager's frames, kept on the
// root window while the X server runs, so that only the first window of a
// kind waits for its twin to be framed (enlightenment takes 10-20 ms). One
// record a kind: the manager's check window, the kind's key, the extents and
// where the frame goes; the last record of a kind holds. A window placed by a
// record is looked at once it is framed, and a record that proves wrong (a
// manager restarted with another theme) is replaced for the next window.
constexpr int RecordLength = 7;
constexpr int MostRecords = 64;

xcb_atom_t MemoryAtom(xcb_connection_t* connection) { return Atom(connection, "_IDELAUNCH_FRAMES"); }

// The records kept, into records; how many.
int ReadRecords(xcb_connection_t* connection, uint32_t (&records)[RecordLength * MostRecords])
{
    return ReadCardinals(connection, RootWindow(connection), MemoryAtom(connection), XCB_ATOM_CARDINAL, records,
                         RecordLength * MostRecords) /
           RecordLength;
}

std::optional<LearnedFrame> Recall(xcb_connection_t* connection, uint32_t key)
{
    uint32_t records[RecordLength * MostRecords] = {};
    const int count = ReadRecords(connection, records);
    const uint32_t check = RunningManager(connection).check;
    for (int i = count - 1; i >= 0; --i) {
        const uint32_t* r = records + i * RecordLength;
        if (r[0] == check && r[1] == key)
            return LearnedFrame{QMargins(int(r[2]), int(r[4]), int(r[3]), int(r[5])), r[6] != 0};
    }
    return std::nullopt;
}

void Remember(xcb_connection_t* connection, uint32_t key, const LearnedFrame& learned)
{
    const QMargins& e = learned.extents;
    const uint32_t record[RecordLength] = {RunningManager(connection).check,
                                           key,
                                           uint32_t(e.left()),
                                           uint32_t(e.right()),
                                           uint32_t(e.top()),
                                           uint32_t(e.bottom()),
                                           uint32_t(learned.frameAtRequest)};
    uint32_t records[RecordLength * MostRecords] = {};
    const int count = ReadRecords(connection, records);
    // Appended, which two programs starting at once cannot undo for each
    // other; the oldest half dropped when full.
    if (count < MostRecords) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, RootWindow(connection), MemoryAtom(connection),
                            XCB_ATOM_CARDINAL, 32, RecordLength, record);
    } else {
        const int kept = MostRecords / 2;
        std::vector<uint32_t> newest(records + (count - kept) * RecordLength, records + count * RecordLength);
        newest.insert(newest.end(), record, record + RecordLength);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, RootWindow(connection), MemoryAtom(connection),
                            XCB_ATOM_CARDINAL, 32, static_cast<uint32_t>(newest.size()), newest.data());
    }
    xcb_flush(connection);
}

// Once the manager has framed a window placed by a record: the record
// replaced where the manager did otherwise.
void CheckRecall(xcb_window_t window, uint32_t key, LearnedFrame recalled, QPoint requested)
{
    QTimer::singleShot(500, qApp, [=] {
        xcb_connection_t* connection = X11Connection();
        const std::optional<Framing> framing = connection ? FramingOf(connection, window) : std::nullopt;
        if (!framing)
            return;
        if (const std::optional<LearnedFrame> seen = Judge(*framing, requested); seen && *seen != recalled)
            Remember(connection, key, *seen);
    });
}

// A window of the kind of the one about to be shown, framed where nobody
// sees it.
class FrameProbe {
public:
    void Create(xcb_connection_t* connection, const QRect& monitor, const QSize& size)
    {
        const Manager& manager = RunningManager(connection);
        window_ = xcb_generate_id(connection);
        // On a desktop not shown, or transparent under a compositor: there
        // it can stand on the monitor, where no manager moves it. Else far
        // off the screen, which twm leaves it in.
        const bool hidden = manager.desktops > 1 || manager.composited;
        requested_ = hidden ? monitor.center() - QPoint(size.width(), size.height()) / 2 : QPoint(-10000, -10000);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, RootWindow(connection),
                          static_cast<int16_t>(requested_.x()), static_cast<int16_t>(requested_.y()),
                          static_cast<uint16_t>(std::max(size.width(), 1)),
                          static_cast<uint16_t>(std::max(size.height(), 1)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // Not to be given the keyboard on its map (EWMH's user time).
        const uint32_t never = 0;
        Set(connection, Atom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, &never, 1);
        if (manager.desktops > 1) {
            const uint32_t other = (manager.current + 1) % manager.desktops;
            Set(connection, Atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, &other, 1);
        } else if (manager.composited) {
            const uint32_t clear = 0;
            Set(connection, Atom(connection, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, &clear, 1);
        }
    }

    // The twin of a window: every property a manager picks a frame by.
    void CopyFrom(xcb_connection_t* connection, xcb_window_t twin)
    {
        for (const char* name : {"WM_NORMAL_HINTS", "WM_HINTS", "WM_PROTOCOLS", "WM_TRANSIENT_FOR", "WM_CLASS",
                                 "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_MOTIF_WM_HINTS"})
            CopyProperty(connection, twin, window_, Atom(connection, name));
        SetGravity(connection, window_, GravityStatic, requested_);
    }

    // Before any window exists: one of the kind a main form is, resizable,
    // taking the keyboard, owned by nobody.
    void MakeMainWindowLike(xcb_connection_t* connection)
    {
        const uint32_t hints[] = {1 /* InputHint */, 1};
        Set(connection, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints, 2);
        const uint32_t protocols[] = {Atom(connection, "WM_DELETE_WINDOW"), Atom(connection, "WM_TAKE_FOCUS")};
        Set(connection, Atom(connection, "WM_PROTOCOLS"), XCB_ATOM_ATOM, protocols, 2);
        const uint32_t normal = Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
        Set(connection, Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, &normal, 1);
        SetGravity(connection, window_, GravityStatic, requested_);
    }

    void Map(xcb_connection_t* connection)
    {
        xcb_map_window(connection, window_);
        xcb_flush(connection);
    }

    xcb_window_t Window() const { return window_; }

    void Destroy(xcb_connection_t* connection)
    {
        xcb_destroy_window(connection, window_);
        xcb_flush(connection);
        window_ = XCB_WINDOW_NONE;
    }

    // What it showed, waiting for the manager until the deadline; none if
    // it showed nothing that can be relied on.
    std::optional<LearnedFrame> Result(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline)
    {
        while (!Framed(connection) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        std::optional<LearnedFrame> learned = Read(connection);
        Destroy(connection);
        return learned;
    }

private:
    void Set(xcb_connection_t* connection, xcb_atom_t property, xcb_atom_t type, const uint32_t* values, int count)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                            static_cast<uint32_t>(count), values);
    }

    // Framed and managed, with the extents where the manager sets them.
    bool Framed(xcb_connection_t* connection) const
    {
        if (TopLevelOf(connection, window_) == window_)
            return false;
        uint32_t state[2] = {};
        if (ReadCardinals(connection, window_, Atom(connection, "WM_STATE"), Atom(connection, "WM_STATE"), state, 2) <
            1)
            return false;
        return !RunningManager(connection).setsExtents || FrameExtents(connection, window_).has_value();
    }

    std::optional<LearnedFrame> Read(xcb_connection_t* connection) const
    {
        const std::optional<Framing> framing = FramingOf(connection, window_);
        return framing ? Judge(*framing, requested_) : std::nullopt;
    }

    xcb_window_t window_ = XCB_WINDOW_NONE;
    QPoint requested_;
};

// The twin of a main form, framed while the program builds its first
// window: mapped at once where the manager takes no request, once it
// answers "no frame" where it does; dropped where it answers a frame.
class EarlyTwin {
public:
    void Start(xcb_connection_t* connection, const QRect& monitor, qreal ratio)
    {
        ratio_ = ratio;
        const Manager& manager = RunningManager(connection);
        if (!manager.silent && !manager.answers)
            return;
        probe_.Create(connection, monitor, QSize(320, 240));
        probe_.MakeMainWindowLike(connection);
        if (manager.silent) {
            MapProbe(connection);
        } else {
            RequestFrameExtents(connection, probe_.Window());
            state_ = State::Asked;
        }
    }

    void Advance(xcb_connection_t* connection)
    {
        if (state_ != State::Asked)
            return;
        const std::optional<QMargins> answer = FrameExtents(connection, probe_.Window());
        if (!answer)
            return;
        if (answer->isNull()) {
            MapProbe(connection);
        } else {
            Drop(connection);
        }
    }

    // What it showed, for a window of its kind; none for another kind.
    std::optional<LearnedFrame> For(xcb_connection_t* connection, const FrameKind& kind,
                                    std::chrono::steady_clock::time_point deadline)
    {
        Advance(connection);
        if (state_ == State::Asked)
            Drop(connection);
        if (state_ == State::Mapped) {
            learned_ = probe_.Result(connection, deadline);
            state_ = State::Done;
        }
        return state_ == State::Done && kind == kind_ ? learned_ : std::nullopt;
    }

private:
    enum class State { None, Asked, Mapped, Done };

    // Not where an earlier window showed the frame of its kind.
    void MapProbe(xcb_connection_t* connection)
    {
        kind_ = KindOf(connection, probe_.Window());
        if (Recall(connection, KeyOf(kind_, ratio_))) {
            Drop(connection);
            return;
        }
        probe_.Map(connection);
        state_ = State::Mapped;
    }

public:
    void Drop(xcb_connection_t* connection)
    {
        if (probe_.Window() != XCB_WINDOW_NONE)
            probe_.Destroy(connection);
        state_ = State::Done;
    }

private:
    qreal ratio_ = 1.0;
    FrameProbe probe_;
    FrameKind kind_;
    State state_ = State::None;
    std::optional<LearnedFrame> learned_;
};

EarlyTwin earlyTwin;

}  // namespace

QRect X11WorkArea(xcb_connection_t* connection, const QScreen& screen)
{
    const Monitor monitor = PrimaryMonitor(screen);
    const QRect work = NativeWorkArea(connection, monitor.native);
    // Back to device-independent pixels, rounded inwards.
    const QPoint origin = monitor.native.topLeft();
    const int left = origin.x() + static_cast<int>(std::ceil((work.left() - origin.x()) / monitor.ratio));
    const int top = origin.y() + static_cast<int>(std::ceil((work.top() - origin.y()) / monitor.ratio));
    const int right = origin.x() + static_cast<int>(std::floor((work.x() + work.width() - origin.x()) / monitor.ratio));
    const int bottom =
        origin.y() + static_cast<int>(std::floor((work.y() + work.height() - origin.y()) / monitor.ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void StartLearningFrames()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (xcb_connection_t* connection = X11Connection(); screen && connection)
        earlyTwin.Start(connection, PrimaryMonitor(*screen).native, PrimaryMonitor(*screen).ratio);
}

void KeepLearningFrames()
{
    if (xcb_connection_t* connection = X11Connection())
        earlyTwin.Advance(connection);
}

void ShowCentredOnX11(xcb_connection_t* connection, const QScreen& screen, QWidget& window, core::Placement placement)
{
    // Asked first, so that the manager answers while the rest is worked out.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Manager& manager = RunningManager(connection);
    if (manager.answers)
        RequestFrameExtents(connection, id);
    const Monitor monitor = PrimaryMonitor(screen);
    const QRect area =
        placement == core::Placement::Dialog ? NativeWorkArea(connection, monitor.native) : monitor.native;
    const QPoint floor = placement == core::Placement::Dialog ? area.topLeft() : monitor.desktopTopLeft;
    const QSize size(qRound(window.width() * monitor.ratio), qRound(window.height() * monitor.ratio));
    std::optional<QMargins> frame = FrameExtents(connection, id);
    const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
    while (manager.answers && !frame && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
        frame = FrameExtents(connection, id);
    }
    // No answer to trust: a manager that takes no request, or one that
    // answers that a decorated window gets no frame at all.
    bool frameAtRequest = false;
    bool recalled = false;
    uint32_t memoryKey = 0;
    if (manager.silent || (frame && frame->isNull())) {
        const FrameKind kind = KindOf(connection, id);
        const uint32_t key = KeyOf(kind, monitor.ratio);
        std::optional<LearnedFrame> learned = Recall(connection, key);
        recalled = learned.has_value();
        if (recalled)
            earlyTwin.Drop(connection);
        else
            learned = earlyTwin.For(connection, kind, deadline);
        if (!learned) {
            FrameProbe twin;
            twin.Create(connection, monitor.native, size);
            twin.CopyFrom(connection, id);
            twin.Map(connection);
            learned = twin.Result(connection, deadline);
        }
        if (learned) {
            frame = learned->extents;
            frameAtRequest = learned->frameAtRequest;
            memoryKey = key;
            if (!recalled)
                Remember(connection, key, *learned);
        }
    }
    // With the frame known, the client goes where the frame's corner puts it
    // and stays there (static gravity), or where a manager that puts the
    // frame's corner at the client's position wants the corner. Else the
    // client is centred and, with centre gravity, the manager puts the
    // frame's centre where the client's is; a window larger than the area
    // has its frame's corner put there.
    const QSize outer = frame ? size.grownBy(*frame) : size;
    const core::Rect areaRect{area.x(), area.y(), area.width(), area.height()};
    const core::Point origin = core::CentredOrigin(
        placement, core::ScreenAreas{areaRect, areaRect, {floor.x(), floor.y()}}, outer.width(), outer.height());
    const bool fits = outer.width() <= area.width() && outer.height() <= area.height();
    const QPoint corner(origin.x, origin.y);
    const QPoint native = frame && !frameAtRequest ? corner + QPoint(frame->left(), frame->top()) : corner;
    const uint32_t gravity = frame  ? (frameAtRequest ? GravityNorthWest : GravityStatic)
                             : fits ? GravityCenter
                                    : GravityNorthWest;
    const QPoint logical = monitor.native.topLeft() + (native - monitor.native.topLeft()) / monitor.ratio;
    // The same in the widget and its native window, so that showing does not
    // set it again over the exact position below.
    window.setGeometry(QRect(logical, window.size()));
    window.windowHandle()->setGeometry(QRect(logical, window.size()));
    const uint32_t position[] = {static_cast<uint32_t>(native.x()), static_cast<uint32_t>(native.y())};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    const ServerGrab grab(connection);
    window.show();
    SetGravity(connection, id, gravity, native);
    if (recalled)
        CheckRecall(id, memoryKey, LearnedFrame{*frame, frameAtRequest}, native);
}

}  // namespace shell::qt
