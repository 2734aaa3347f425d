#pragma once
// Stand-ins for the system's global atom table and system hotkeys. Atoms are 16-bit numbers from
// 0xC000, one per name (compared case-insensitively), reference counted. A registered hotkey takes
// its key application-wide through an event filter on the application: while registered, the key
// reaches no control, and each press is sent to the owner as a HotKeyEvent when the key's event
// is delivered (as input: never inside a command's GET, see get_pump.h).
#include <QEvent>
#include <QObject>
#include <QString>

namespace platform {

// GlobalAddAtom: the atom of name, taking one more reference (0 when the table is full or the
// name is empty or too long).
quint16 globalAddAtom(const QString &name);
// GlobalDeleteAtom: releases one reference; the atom is freed with its last one. Returns 0 on
// success and the atom itself when it was not in the table.
quint16 globalDeleteAtom(quint16 atom);
// References the table holds on name (0 when it is not there).
int atomReferences(const QString &name);

// Modifier flags and virtual keys as RegisterHotKey takes them.
enum HotKeyModifier : unsigned { modAlt = 0x1, modControl = 0x2, modShift = 0x4, modWin = 0x8 };
constexpr unsigned vkLeft = 0x25;
constexpr unsigned vkUp = 0x26;
constexpr unsigned vkRight = 0x27;
constexpr unsigned vkDown = 0x28;

// The message record of WM_HOTKEY.
constexpr unsigned wmHotKey = 0x0312;
struct TWMHotKey {
    unsigned Msg = wmHotKey;
    int HotKey = 0;
};

// Sent to a hotkey's owner for every press of its key.
class HotKeyEvent : public QEvent {
public:
    explicit HotKeyEvent(int id) : QEvent(eventType()), m_id(id) { }
    static QEvent::Type eventType();
    int id() const { return m_id; }
    TWMHotKey message() const { return TWMHotKey{wmHotKey, m_id}; }

private:
    int m_id;
};

// RegisterHotKey: false when owner already has a hotkey with this id, when another hotkey holds
// the same key and modifiers, or for a virtual key this layer does not know.
bool registerHotKey(QObject *owner, int id, unsigned modifiers, unsigned virtualKey);
// UnregisterHotKey: false when owner has no hotkey with this id.
bool unregisterHotKey(QObject *owner, int id);
// Whether owner holds a hotkey with this id (for tests and diagnostics).
bool isHotKeyRegistered(const QObject *owner, int id);

} // namespace platform
