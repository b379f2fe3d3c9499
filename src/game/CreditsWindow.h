#pragma once
#include <cstdint>
#include <vector>

#include "gui/GUIWindow.h"

class GUILabel;

// The credits ("CreditsWindow"): a plain full-screen window with a column of centred
// lines over a column of their shadows, the libraries and their notices in a smaller
// column on the left, and a "Back" button. A line starting with "#"
// is a heading, drawn larger in green without its "#". Back or Escape return to the
// main menu.
class CMyrrowenCredits : public GUIWindow {
public:
    static constexpr uint32_t kHeadingColour = 0xff64ff64u;
    static constexpr uint32_t kLineColour = 0xff64ffffu;
    static constexpr uint32_t kShadowColour = 0xa0000000u;
    static constexpr uint32_t kPaneColour = 0xb4000000u;
    static constexpr float kNoticeScale = 0.75f;

    explicit CMyrrowenCredits(qimScene* scene);
    ~CMyrrowenCredits() override;

    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // The credits text, untranslated: 31 lines.
    static const std::vector<const char*>& Lines();
    // The libraries the game is built with and the notices their licences ask for.
    static const std::vector<const char*>& Notices();

    GUIWindow* TextColumn() const { return m_text; }
    GUIWindow* ShadowColumn() const { return m_shadow; }
    GUIWindow* NoticeColumn() const { return m_notices; }
    GUIElement* BackButton() const { return m_back; }

private:
    // Heading and line scales, the height of an empty line, and whether labels are just
    // as wide as their text.
    struct LineStyle {
        float heading, line;
        int32_t gap;
        bool tight;
    };
    // A line of the credits (a heading when it starts with "#") into the text column,
    // and its shadow into the shadow column.
    void AddLine(const char* key, const LineStyle& style, GUIWindow* text, GUIWindow* shadows);
    void BackToMainMenu(qimScene* scene);

    GUIWindow* m_shadow = nullptr;
    GUIWindow* m_text = nullptr;
    GUIWindow* m_noticeShadow = nullptr;
    GUIWindow* m_notices = nullptr;
    GUIElement* m_back = nullptr;
    std::vector<GUILabel*> m_labels;
};
