#pragma once
#include <cstdint>
#include <vector>

class Console;

// The data of the scene's key-down message (kMsgKeyDown): the virtual-key code first.
struct KeyDownRecord {
    int32_t key = 0;
    uint32_t param = 0;
};

// The parts of a key message's parameter that receivers see.
inline uint32_t KeyRepeatCount(uint32_t param) { return param & 0xFFFFu; }
inline uint32_t KeyScanCode(uint32_t param) { return (param >> 16) & 0xFFu; }
inline bool KeyExtended(uint32_t param) { return ((param >> 24) & 1u) != 0; }

// A keyboard receiver registered with a console. Key codes are virtual-key codes; the
// repeat count, scan code and extended flag come from the key message's parameter.
class CInputListener {
public:
    CInputListener() = default;
    // Takes itself out of every console it is known to, pending sets included, so it is
    // never called again, even when it goes in the middle of a dispatch.
    virtual ~CInputListener() = 0;

    CInputListener(const CInputListener&) = delete;
    CInputListener& operator=(const CInputListener&) = delete;

    virtual void OnKeyUp(int32_t /*key*/, uint32_t /*repeat*/, uint32_t /*scan*/, bool /*extended*/) {}
    virtual void OnKeyDown(int32_t /*key*/, uint32_t /*repeat*/, uint32_t /*scan*/, bool /*extended*/) {}
    virtual void OnChar(int32_t /*code*/, uint32_t /*repeat*/) {}

    bool IsDetaching() const { return m_detaching; }

private:
    friend class Console;

    bool m_detaching = false;
    // Consoles that list this listener, live or pending.
    std::vector<Console*> m_consoles;
};
