-- Run when the map editor opens: the game's own windows make way for the editor's.
for _, name in ipairs({"MainMenu", "NewGame", "GameMenu", "SaveGame", "LoadGame", "Quit",
                       "CreditsWindow", "TutorialWindow", "CMyrrowenOptions", "LOGO",
                       "LoadingBanner"}) do
    Window(name, "hide")
end
