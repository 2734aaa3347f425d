#include "platform/hotkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <map>
#include <vector>

namespace platform {

namespace {

constexpr quint16 firstAtom = 0xC000;
constexpr int maxAtomNameLength = 255;

struct AtomEntry {
    QString name;
    int references = 0;
};

// Index = atom - firstAtom; a freed slot has no references and is reused lowest first.
std::vector<AtomEntry> &atomTable()
{
    static std::vector<AtomEntry> table;
    return table;
}

// Names match without regard to case, so "Abc" and "ABC" share one atom. Freed slots are skipped,
// and *atom is written only on a hit.
AtomEntry *findAtom(const QString &name, quint16 *atom)
{
    auto &table = atomTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].references > 0 && table[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            *atom = quint16(firstAtom + i);
            return &table[i];
        }
    }
    return nullptr;
}

// The QPointer turns null when the owner is destroyed, but the entry stays until it is
// unregistered; ownerKey is only compared, never dereferenced.
struct HotKey {
    QPointer<QObject> owner;
    const QObject *ownerKey = nullptr; // identity, also after the owner is gone
    int id = 0;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
};

std::vector<HotKey> &hotKeys()
{
    static std::vector<HotKey> keys;
    return keys;
}

// Only the four arrows are known; for any other code registerHotKey refuses the registration.
Qt::Key keyOf(unsigned virtualKey)
{
    switch (virtualKey) {
    case vkLeft:
        return Qt::Key_Left;
    case vkUp:
        return Qt::Key_Up;
    case vkRight:
        return Qt::Key_Right;
    case vkDown:
        return Qt::Key_Down;
    default:
        return Qt::Key_unknown;
    }
}

Qt::KeyboardModifiers modifiersOf(unsigned flags)
{
    Qt::KeyboardModifiers result;
    if (flags & modAlt)
        result |= Qt::AltModifier;
    if (flags & modControl)
        result |= Qt::ControlModifier;
    if (flags & modShift)
        result |= Qt::ShiftModifier;
    if (flags & modWin)
        result |= Qt::MetaModifier;
    return result;
}

// Takes the registered keys before any window or control sees them.
class HotKeyFilter : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // The keypad flag only tells where the key sits; the arrow is the same key.
        const Qt::KeyboardModifiers modifiers = keyEvent->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const auto taken = std::find_if(hotKeys().cbegin(), hotKeys().cend(), [&](const HotKey &hotKey) {
            return hotKey.key == keyEvent->key() && hotKey.modifiers == modifiers;
        });
        if (taken == hotKeys().cend())
            return false;
        event->accept();
        if (type == QEvent::KeyPress && taken->owner) {
            // Delivered with the key itself, not posted: a press is input like any other key,
            // held while a command's GET waits and handled after the command, in its place
            // among the other input. (Posted, it would run inside the next command's GET.)
            // The owner may withdraw hotkeys meanwhile, this filter among them: nothing of
            // either is used after the delivery.
            const QPointer<QObject> owner = taken->owner;
            HotKeyEvent press(taken->id);
            QCoreApplication::sendEvent(owner, &press);
        }
        return true;
    }
};

void updateFilter()
{
    // Runs after every change to the list and keeps the filter installed exactly while the list
    // has entries. Without an application object nothing changes until the next call.
    static HotKeyFilter *filter = nullptr;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    if (!hotKeys().empty() && !filter) {
        filter = new HotKeyFilter;
        app->installEventFilter(filter);
    } else if (hotKeys().empty() && filter) {
        app->removeEventFilter(filter);
        delete filter;
        filter = nullptr;
    }
}

} // namespace

quint16 globalAddAtom(const QString &name)
{
    // Zero can mean failure because real atoms start at 0xC000.
    if (name.isEmpty() || name.size() > maxAtomNameLength)
        return 0;
    quint16 atom = 0;
    if (AtomEntry *entry = findAtom(name, &atom)) {
        // Each further add of a known name must be matched by its own globalDeleteAtom.
        ++entry->references;
        return atom;
    }
    auto &table = atomTable();
    // With 0xC000 to 0xC002 in use and 0xC001 then freed, the next new name gets 0xC001.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].references == 0) {
            table[i] = AtomEntry{name, 1};
            return quint16(firstAtom + i);
        }
    }
    // 0x10000 - 0xC000 leaves 16384 slots; one more would wrap the 16-bit atom.
    if (table.size() >= size_t(0x10000 - firstAtom))
        return 0;
    table.push_back(AtomEntry{name, 1});
    return quint16(firstAtom + table.size() - 1);
}

quint16 globalDeleteAtom(quint16 atom)
{
    auto &table = atomTable();
    // Failure returns the atom itself and success returns 0, the reverse of globalAddAtom.
    if (atom < firstAtom || size_t(atom - firstAtom) >= table.size())
        return atom;
    AtomEntry &entry = table[atom - firstAtom];
    if (entry.references == 0)
        return atom;
    // The slot stays in the table at zero references; erasing it would shift the later entries and
    // change their atoms.
    if (--entry.references == 0)
        entry.name.clear();
    return 0;
}

int atomReferences(const QString &name)
{
    quint16 atom = 0;
    const AtomEntry *entry = findAtom(name, &atom);
    return entry ? entry->references : 0;
}

QEvent::Type HotKeyEvent::eventType()
{
    // The type number is reserved once, on the first call, and stays the same for the run.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool registerHotKey(QObject *owner, int id, unsigned modifiers, unsigned virtualKey)
{
    const Qt::Key key = keyOf(virtualKey);
    if (!owner || key == Qt::Key_unknown)
        return false;
    const Qt::KeyboardModifiers qtModifiers = modifiersOf(modifiers);
    // Refuses a second use of an id by the same owner, and a combination already taken by any
    // owner. So at most one entry matches a key event, and one owner and id name a single entry.
    for (const HotKey &hotKey : hotKeys()) {
        if (hotKey.ownerKey == owner && hotKey.id == id)
            return false;
        if (hotKey.key == key && hotKey.modifiers == qtModifiers)
            return false;
    }
    hotKeys().push_back(HotKey{owner, owner, id, key, qtModifiers});
    updateFilter();
    return true;
}

bool unregisterHotKey(QObject *owner, int id)
{
    auto &keys = hotKeys();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it->ownerKey == owner && it->id == id) {
            // erase invalidates the iterator, so the function returns without continuing the loop.
            keys.erase(it);
            updateFilter();
            return true;
        }
    }
    return false;
}

bool isHotKeyRegistered(const QObject *owner, int id)
{
    for (const HotKey &hotKey : hotKeys()) {
        if (hotKey.ownerKey == owner && hotKey.id == id)
            return true;
    }
    return false;
}

} // namespace platform
