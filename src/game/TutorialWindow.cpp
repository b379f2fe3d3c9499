/*
 * Shows a tutorial as pages read from text files, reusing one set of widgets. The constructor
 * builds the widgets and reads the list of page files; afterwards OnCommand only moves
 * m_currentPage, and the next Update while visible lets ShowPage rebuild the children when that
 * differs from m_shownPage. The title, text, separator and rows live as long as the window,
 * whereas the pictures are deleted on a page change. A page file holds a title line, a text line
 * and then one picture name per line.
 */
#include "game/TutorialWindow.h"

#include "gui/GUIDraw.h"

#include "core/Log.h"
#include "core/PackStream.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kButtons[] = {"Prev", "Next", "Cancel"};

int32_t ButtonWidth(const char* caption)
{
    // 14 pixels per character plus one character of margin: a four-letter caption gives 70.
    return 14 * (static_cast<int32_t>(Localize(caption).size()) + 1);
}

} // namespace

bool ReadTextLine(PackStream* stream, size_t maxLength, std::string& line)
{
    line.clear();
    char chunk[512];
    bool any = false;
    // A line longer than the buffer arrives in pieces, joined until the newline shows up.
    while (PackStreamGets(chunk, sizeof chunk, stream)) {
        any = true;
        line += chunk;
        if (!line.empty() && line.back() == '\n')
            break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Cut only after the whole line was read, so the next call starts on the next line and not in
    // the rest of this one.
    if (line.size() > maxLength)
        line.resize(maxLength);
    return any;
}

CMyrrowenTutorial::CMyrrowenTutorial(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 590, 430, "TutorialWindow")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 295, h / 2 - 215);
    SetAutoLayout(true);
    SetSpacingX(1);
    SetSpacingY(1);
    SetLayoutAlignment(kCentred, 255);

    m_title = MakePlainLabel(1, 1, m_w - 24, 32, "", 12, 15, 20, 14);
    m_separator = new GUIImage(8, 80, m_w - 48, 2, "", LoadGuiTexture(scene, "GUIBar"));
    m_separator->Show();
    m_text = MakePlainLabel(1, 1, m_w - 24, m_h - 279, "", 12, 12, 15, 11);
    m_text->SetWrap(true);
    m_pictureRow = MakeRow(0, 0, 256, 145);
    m_pictureRow->SetAutoLayout(true);
    m_pictureRow->SetSpacingX(4);
    m_pictureRow->SetSpacingY(4);

    int32_t rowWidth = 48;
    for (const char* caption : kButtons)
        rowWidth += ButtonWidth(caption);
    m_buttonRow = MakeRow(0, 0, rowWidth, 38);
    m_buttonRow->SetAutoLayout(true);
    m_buttonRow->SetSpacingX(16);
    m_buttonRow->SetSpacingY(16);
    for (const char* caption : kButtons) {
        CMyrrowenEditBox* button = MakeButton(scene, 0, 15, ButtonWidth(caption), Localize(caption));
        m_buttonRow->AddChild(button);
        m_buttons.push_back(button);
        // Bound under the untranslated caption, so OnCommand can compare with "Next" whatever the
        // language shown.
        BindCommand(caption, button);
    }
    ReadIndex(scene);
}

CMyrrowenTutorial::~CMyrrowenTutorial()
{
    // Has to come first, as it still uses m_pictureRow, deleted below.
    DropPictures();
    for (GUIElement* button : m_buttons)
        delete button;
    delete m_title;
    delete m_separator;
    delete m_text;
    delete m_pictureRow;
    delete m_buttonRow;
}

void CMyrrowenTutorial::ReadIndex(qimScene* scene)
{
    CConsoleLines* log = scene ? scene->GetConsole() : nullptr;
    const std::string index = Localize("Tutorial\\index.txt");
    if (PackStream* stream = PackStreamOpen(index.c_str(), "rt")) {
        std::string line;
        // The first blank line ends the index, even when more lines follow.
        while (ReadTextLine(stream, kMaxIndexLine, line) && !line.empty())
            m_pages.push_back(line);
        PackStreamClose(stream);
    }
    LogMessage(log, "Index size: %d", static_cast<int>(m_pages.size()));
    for (size_t i = 0; i < m_pages.size(); ++i)
        LogMessage(log, "%d. %s", static_cast<int>(i + 1), m_pages[i].c_str());
}

void CMyrrowenTutorial::DropPictures()
{
    // Detached before deletion, so the row is not left holding pointers to deleted pictures.
    m_pictureRow->ClearChildren();
    for (GUIImage* picture : m_pictures)
        delete picture;
    m_pictures.clear();
}

void CMyrrowenTutorial::Place(GUIElement* element, int32_t x, int32_t y)
{
    element->SetPosition(x, y);
    AddChild(element);
}

bool CMyrrowenTutorial::ShowPage(qimScene* scene)
{
    if (m_currentPage == m_shownPage)
        return false;
    // Recorded before the file is opened, so a page that cannot be opened is tried once and not on
    // each update.
    m_shownPage = m_currentPage;
    ClearChildren();
    DropPictures();

    PackStream* stream = nullptr;
    // Also false for an empty index, where "Prev" leaves m_currentPage at -1.
    if (m_currentPage >= 0 && m_currentPage < static_cast<int32_t>(m_pages.size()))
        stream = PackStreamOpen(m_pages[static_cast<size_t>(m_currentPage)].c_str(), "rt");
    if (stream) {
        std::string title, text, picture;
        ReadTextLine(stream, kMaxPageLine, title);
        ReadTextLine(stream, kMaxPageLine, text);
        m_title->SetText(title.c_str());
        m_title->SetName(title.c_str());
        m_text->SetText(text.c_str());
        m_text->SetName(text.c_str());
        Place(m_title, 1, 1);
        Place(m_separator, 8, 80);
        Place(m_text, 1, 1);

        int32_t rowWidth = 0;
        m_pictureRow->SetPosition(0, 0);
        while (ReadTextLine(stream, kMaxPageLine, picture) && !picture.empty()) {
            qimTexture* texture = nullptr;
            if (scene && scene->LoadTexture("", picture))
                texture = scene->FindTexture(picture);
            // Skips a picture that was not found and goes on with the next; a null scene ends here
            // too, so scene can be used below.
            if (!texture)
                continue;
            // A texture of width 0 is restored first, since the image takes its size from it.
            if (texture->GetWidth() == 0 && scene->GetDevice())
                texture->Restore(scene->GetDevice());
            const auto pw = static_cast<int32_t>(texture->GetWidth());
            const auto ph = static_cast<int32_t>(texture->GetHeight());
            if (pw <= 0 || ph <= 0)
                continue;
            auto* image = new GUIImage(0, 0, pw, ph, "", texture);
            image->SetEnabled(false); // never a hover target: pictures go with their page
            image->Show();
            m_pictureRow->AddChild(image);
            m_pictures.push_back(image);
            // 4 is the row's spacing: pictures 100 and 60 wide make 168.
            rowWidth += pw + 4;
        }
        m_pictureRow->SetSize(rowWidth, 150);
        Place(m_pictureRow, 0, 0);
        PackStreamClose(stream);
    }
    // Outside the block above, so a page that could not be opened can still be left through the
    // buttons.
    Place(m_buttonRow, 0, 0);
    return true;
}

int32_t CMyrrowenTutorial::DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    device->SetTexture(0, nullptr);
    DrawRect(device, m_x, m_y, m_w, m_h, kPaneColour, clip, nullptr, 0.0f);
    return CMyrrowenWindow::DrawBackground(device, scene, clip);
}

void CMyrrowenTutorial::Update(qimScene* scene)
{
    if (m_visible)
        ShowPage(scene);
    CMyrrowenWindow::Update(scene);
}

bool CMyrrowenTutorial::OnCommand(qimScene* scene, const GUIEvent& event)
{
    const auto n = static_cast<int32_t>(m_pages.size());
    if (IsCommand(event, "Cancel")) {
        Close(scene);
        OpenTopWindow(scene, "MainMenu");
    }
    if (IsCommand(event, "Next")) {
        ++m_currentPage;
        // Wraps round: with 3 pages, "Next" on page 2 goes to 0 and "Prev" on page 0 goes to 2.
        if (m_currentPage > n - 1)
            m_currentPage = 0;
    }
    if (IsCommand(event, "Prev")) {
        --m_currentPage;
        if (m_currentPage < 0)
            m_currentPage = n - 1;
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
