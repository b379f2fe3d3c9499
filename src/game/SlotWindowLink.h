#pragma once

// What the menus ask of the save and load windows, which they find by name ("SaveGame",
// "LoadGame"): rebuild the list of saved games, and the window to go back to.
class CSlotWindowLink {
public:
    virtual ~CSlotWindowLink() = default;
    virtual void RefreshSlots() {}
    virtual void SetReturnWindow(const char* /*name*/) {}
};
