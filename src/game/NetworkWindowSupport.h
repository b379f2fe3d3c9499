#pragma once
#include <cstdint>
#include <string>

class qimScene;
class CMyrrowenEditBox;
class CMyrrowenNetwork;
class CMyrrowenWindow;
class GUIWindow;

// Pieces the network windows share.

// The application's network peer; null without the application.
CMyrrowenNetwork* GameNetwork(qimScene* scene);

// A shown button (an edit box used as one) with the translated caption, bound to the
// untranslated one as its command.
CMyrrowenEditBox* MakeNetworkButton(qimScene* scene, CMyrrowenWindow* window, const char* caption, int32_t x,
                                    int32_t y, int32_t w, int32_t h, int32_t glyphW, int32_t glyphH,
                                    int32_t advance);
// The row of the first button (100 x 20) and "Cancel", as the new-game window has it.
GUIWindow* MakeActionRow(qimScene* scene, CMyrrowenWindow* window, const char* action);
// A text box of the given glyphs that the console's keys reach.
CMyrrowenEditBox* MakeTextBox(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text,
                              int32_t glyphW, int32_t glyphH, int32_t advance);
// Takes the box out of the console's listeners.
void ForgetTextBox(qimScene* scene, CMyrrowenEditBox* box);
// Stores the player's name in the scene's settings and in Config.ini.
void StorePlayerName(qimScene* scene, const std::string& name);
// Shows the network message box: the text with "Ok", which returns to the main menu.
void ShowNetworkError(qimScene* scene, const std::string& text);
// The host's box while it waits for a player: "Cancel" returns to the main menu and ends
// the session.
void ShowWaitingForPlayer(qimScene* scene);
// The windows as the network windows leave them once a session is hosted or joined from
// elsewhere (the command line): the main menu closed, a host waiting in its box.
void ShowSessionStarted(qimScene* scene, bool hosting);
