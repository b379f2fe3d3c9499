#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "script/InputListener.h"

// Turns key presses into named combinations: state 1 pressed, 2 pressed again within
// 100 ms of the last press or release, 4 released.
class CComboTracker : public CInputListener {
public:
    // Milliseconds, wrapping at 2^32; the tick count unless a test gives its own.
    using Clock = std::function<uint32_t()>;

    enum : uint8_t { kStateNone = 0, kStatePressed = 1, kStateQuick = 2, kStateReleased = 4 };
    static constexpr uint32_t kQueryHeld = 0x800;
    static constexpr uint32_t kQueryReleased = 0x400;
    static constexpr uint32_t kQuickMs = 100;

    struct Combo {
        int32_t key1 = 0;
        int32_t key2 = -1;
        uint8_t id = 0;
        uint8_t state = kStateNone;
        bool down = false;
        bool previousDown = false;
        uint32_t time = 0;
    };

    explicit CComboTracker(Clock clock = {});
    ~CComboTracker() override;

    void AddCombo(int32_t key1, uint8_t id, int32_t key2 = -1);
    // Low byte: the id. With 0x800: is the key held; otherwise: does the state equal the
    // second byte. The first combo with the id answers; none answers false.
    bool GetStatus(uint32_t query) const;
    // Every state to 0; the held flags stay.
    void Reset();
    // Forgets every combo.
    void Clear() { m_combos.clear(); }

    const std::vector<Combo>& Combos() const { return m_combos; }

    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;
    void OnKeyUp(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;

private:
    uint32_t Now() const;
    Combo* Find(int32_t key);

    Clock m_clock;
    std::vector<Combo> m_combos;
};
