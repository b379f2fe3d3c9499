/*
 * Follows key pairs registered with AddCombo, turning presses and releases into states that
 * GetStatus can be asked about. Either key of a pair drives the same entry, and the time of its
 * last event decides whether a press counts as quick.
 */
#include "script/ComboTracker.h"

#include "platform/Timer.h"

CComboTracker::CComboTracker(Clock clock) : m_clock(std::move(clock)) {}

CComboTracker::~CComboTracker() = default;

uint32_t CComboTracker::Now() const
{
    return m_clock ? m_clock() : platform::TickCount();
}

void CComboTracker::AddCombo(int32_t key1, uint8_t id, int32_t key2)
{
    Combo combo;
    combo.key1 = key1;
    combo.key2 = key2;
    combo.id = id;
    combo.time = Now();
    m_combos.push_back(combo);
}

bool CComboTracker::GetStatus(uint32_t query) const
{
    // The low byte selects the combo and the next byte holds the state to compare, unless
    // kQueryHeld asks whether a key is down.
    const uint8_t id = static_cast<uint8_t>(query & 0xFF);
    for (const Combo& combo : m_combos) {
        if (combo.id != id)
            continue;
        if (query & kQueryHeld)
            return combo.down;
        return static_cast<int8_t>(combo.state) == static_cast<int8_t>((query >> 8) & 0xFF);
    }
    return false;
}

void CComboTracker::Reset()
{
    for (Combo& combo : m_combos)
        combo.state = kStateNone;
}

CComboTracker::Combo* CComboTracker::Find(int32_t key)
{
    for (Combo& combo : m_combos)
        if (combo.key1 == key || combo.key2 == key)
            return &combo;
    return nullptr;
}

void CComboTracker::OnKeyDown(int32_t key, uint32_t, uint32_t, bool)
{
    Combo* combo = Find(key);
    if (!combo)
        return;
    const uint32_t now = Now();
    // A repeated key-down leaves a pressed combo as it is; otherwise the refreshed time would turn
    // it quick.
    if (combo->state != kStatePressed) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFFB to 5 is 10.
        const int32_t since = static_cast<int32_t>(now - combo->time);
        combo->state = since < static_cast<int32_t>(kQuickMs) ? kStateQuick : kStatePressed;
    }
    combo->time = now;
    combo->previousDown = combo->down;
    combo->down = true;
}

void CComboTracker::OnKeyUp(int32_t key, uint32_t, uint32_t, bool)
{
    Combo* combo = Find(key);
    if (!combo)
        return;
    // A quick press outlasts its release, so it can still be queried afterwards.
    if (combo->state != kStateQuick)
        combo->state = kStateReleased;
    combo->time = Now();
    combo->previousDown = combo->down;
    combo->down = false;
}
