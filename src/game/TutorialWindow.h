#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/MyrrowenWindow.h"

class GUIImage;
class GUILabel;
struct PackStream;

// The tutorial ("TutorialWindow"): pages listed by the index file named by the
// translation of "Tutorial\index.txt", one page file name a line up to the first empty
// line. A page file holds its title, its text (one line; "|" breaks it) and then one
// picture texture a line up to an empty line. "Prev" and "Next" wrap round the pages.
class CMyrrowenTutorial : public CMyrrowenWindow {
public:
    static constexpr size_t kMaxIndexLine = 259;
    static constexpr size_t kMaxPageLine = 4095;

    explicit CMyrrowenTutorial(qimScene* scene);
    ~CMyrrowenTutorial() override;

    // Builds the current page's controls unless they are shown already; true when it
    // rebuilt them.
    bool ShowPage(qimScene* scene);

    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    // A darker pane than other windows: the page's text stands over the big logo.
    int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    static constexpr uint32_t kPaneColour = 0xa0000000u;

    const std::vector<std::string>& GetPages() const { return m_pages; }
    int32_t GetCurrentPage() const { return m_currentPage; }
    int32_t GetShownPage() const { return m_shownPage; }
    GUILabel* GetTitleLabel() const { return m_title; }
    GUILabel* GetTextLabel() const { return m_text; }
    GUIWindow* GetPictureRow() const { return m_pictureRow; }
    GUIWindow* GetButtonRow() const { return m_buttonRow; }

private:
    void ReadIndex(qimScene* scene);
    void DropPictures();
    void Place(GUIElement* element, int32_t x, int32_t y);

    std::vector<std::string> m_pages;
    int32_t m_currentPage = 0;
    int32_t m_shownPage = -1;
    // The page's controls are made once and filled for each page; only the pictures
    // change, and they never take the pointer, so nothing the GUI manager may still
    // point to is ever deleted.
    GUILabel* m_title = nullptr;
    GUIImage* m_separator = nullptr;
    GUILabel* m_text = nullptr;
    GUIWindow* m_pictureRow = nullptr;
    GUIWindow* m_buttonRow = nullptr;
    std::vector<GUIElement*> m_buttons;
    std::vector<GUIImage*> m_pictures;
};

// One line of a text stream without its line break, read whole and cut to maxLength
// characters; false at the end of the stream.
bool ReadTextLine(PackStream* stream, size_t maxLength, std::string& line);
