/*
 * Runs console lines and routes keyboard input. A line, typed or read from a file, is split into
 * words, broadcast to the scene and its objects, matched against the built-in commands and then
 * the scene's properties, and last handed to a script hook. Command handlers receive the index of
 * the word that selected them, so nested option tables step one word to the right at a time. Keys
 * and characters either edit the front line of the shared line list, under its lock, or go to the
 * registered listeners. While such a dispatch runs, listener additions and removals are queued,
 * and the outermost dispatch applies them when it ends.
 */
#include "script/Console.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "core/ErrorReport.h"
#include "core/PathResolver.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "platform/input/Keyboard.h"
#include "platform/input/Quit.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/InputListener.h"
#include "script/ScriptInterface.h"

namespace {

constexpr const char* kHelpList = "help    - prints this help\n"
                                  "load    - load some data\n"
                                  "console - console managment\n"
                                  "set     - sets up some parameters\n"
                                  "frustum - frustum lock/unlock\n";
constexpr const char* kHelpLoad = "[load <option>] command can be used with next options:\n"
                                  "  level <fname>  - load's level with mentioned filename\n";
constexpr const char* kHelpConsole = "[console <option>] command can be used with next options:\n"
                                     "  twidth  [num] - get or set console text width\n"
                                     "  theight [num] - get or set console text height\n"
                                     "  cheight [num] - get or set console height\n";
constexpr const char* kHelpSet = "[set <option>] command can be used with next options:\n"
                                 "  level <fname>  - set current level to <fname>\n";
constexpr const char* kHelpFrustum = "[frustum <option>] command can be used with next options:\n"
                                     "  [none]  - show current frustum state\n"
                                     "  lock    - lock current frusum\n"
                                     "  unlock  - unlock frustum\n";

constexpr const char* kNeedParameter = "Err: Need parameter!\n";
constexpr const char* kUnknownOption = "Unknown option!\n";
constexpr const char* kCantLoadLevel = "Err: Can't load level!\n";

// Tests six fixed characters, so the locale plays no part, and a byte above 127, negative where
// char is signed, simply counts as part of a word.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// There is no quoting: a run of blanks is one separator, so "  set  level a" gives "set", "level",
// "a". A blank line gives an empty vector, and no word is ever empty.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        // After trailing blanks the index is already at the end and start equals it; without this
        // test an empty word would be added.
        if (i > start)
            words.emplace_back(line, start, i - start);
    }
    return words;
}

// Keeps the order of first insertion, which is the order in which listeners are called.
template <class T>
void AddUnique(std::vector<T*>& set, T* item)
{
    if (std::find(set.begin(), set.end(), item) == set.end())
        set.push_back(item);
}

// An item that is not in the set is no error; the callers clear several sets without asking first.
template <class T>
void Erase(std::vector<T*>& set, const T* item)
{
    set.erase(std::remove(set.begin(), set.end(), item), set.end());
}

template <class T>
bool Contains(const std::vector<T*>& set, const T* item)
{
    return std::find(set.begin(), set.end(), item) != set.end();
}

} // namespace

Console::Console()
{
    // Keyed by the first word of a line, matched exactly and with case. A name found here hides a
    // scene property of the same name.
    m_commands = {
        {"help", &Console::CmdHelp},   {"load", &Console::CmdLoad},   {"kill", &Console::CmdKill},
        {"set", &Console::CmdSet},     {"console", &Console::CmdConsole}, {"fly", &Console::CmdFly},
        {"exit", &Console::CmdExit},   {"errorlevel", &Console::CmdErrorLevel},
        {"frustum", &Console::CmdFrustum},
    };
    DeleteLogFile();
    SetLogConsole(this);
}

Console::~Console()
{
    // Another console may have registered itself with the log since; only withdraw the
    // registration while it is still this one.
    if (GetLogConsole() == this)
        SetLogConsole(nullptr);
    // Each listener keeps a list of the consoles that hold it. All three sets are gathered,
    // because a listener added during a dispatch may so far be only in a pending one. A listener
    // that occurs twice does no harm, as the second Erase finds nothing.
    std::vector<CInputListener*> all = m_listeners;
    all.insert(all.end(), m_pendingAdd.begin(), m_pendingAdd.end());
    all.insert(all.end(), m_pendingRemove.begin(), m_pendingRemove.end());
    for (CInputListener* listener : all)
        Erase(listener->m_consoles, this);
    m_listeners.clear();
    m_pendingAdd.clear();
    m_pendingRemove.clear();
}

bool Console::ReleaseDeviceObjects()
{
    m_fontTexture = nullptr;
    return true;
}

// Afterwards Lines().front() is valid, which the editing code relies on when it takes a reference
// to it.
void Console::EnsureEditLine()
{
    if (Lines().empty())
        Lines().emplace_front();
}

void Console::SetOpen(bool open)
{
    {
        CScopedLock lock = LockLines();
        EnsureEditLine();
    }
    // -1 means that no history entry is selected, so the next Up starts at index 0, the newest.
    m_historyPosition = -1;
    m_open = open;
}

// Returns a copy, since the list may change as soon as the lock is released.
std::string Console::GetEditLine() const
{
    CScopedLock lock = LockLines();
    return Lines().empty() ? std::string() : Lines().front();
}

void Console::SetEditLine(const std::string& text)
{
    CScopedLock lock = LockLines();
    EnsureEditLine();
    Lines().front() = text;
    // -1 puts the cursor behind the last character, where typing appends.
    m_cursor = -1;
}

// ---------------------------------------------------------------------------------
// Lines.

void Console::ConsoleExecute(const std::string& line, bool privileged, qimScene* scene)
{
    if (line.empty())
        return;
    // Empty, blank and ';' lines return before anything is recorded: no history entry, no
    // broadcast, no hook. Words are never empty, so reading the first character below is valid,
    // and a ';' after leading blanks still marks a comment.
    std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return;
    if (words.front()[0] == ';')
        return;

    // Privileged lines are echoed to the log and kept out of the history. A leading '@' suppresses
    // the echo and is stripped, so "@set level a" runs "set". With "@ set level a" the first word
    // becomes empty and is dropped, which again leaves "set" in front.
    if (privileged) {
        std::string& first = words.front();
        if (first[0] == '@') {
            // For a word made only of '@', find_first_not_of returns npos and the whole word is
            // erased.
            first.erase(0, first.find_first_not_of('@'));
            if (first.empty())
                words.erase(words.begin());
        } else {
            LogText(this, line.c_str());
        }
    } else {
        // The newest entry is at the front. Repeating the last line adds nothing, but the same
        // line entered again after a different one is stored again.
        if (m_history.empty() || m_history.front() != line)
            m_history.push_front(line);
        m_historyPosition = -1;
        m_cursor = -1;
    }

    CommandArgs args;
    args.words = words;
    args.reserved = 0;
    args.privileged = privileged;
    Broadcast(args, scene);

    // The words can be empty here after a lone '@'. A first word that is no command is tried as a
    // scene property: "Name" prints its value, "Name 5" sets it to "5", and further words are
    // ignored. A property whose value is empty counts as unknown, so a mistyped name neither
    // prints nor creates anything.
    if (!words.empty()) {
        auto command = m_commands.find(words.front());
        if (command != m_commands.end()) {
            (this->*command->second)(words, 0, privileged, scene);
        } else if (scene) {
            const std::string value = scene->GetProperty(words.front());
            if (!value.empty()) {
                if (words.size() >= 2)
                    scene->SetProperty(words.front(), words[1]);
                else
                    LogMessage(this, "  %s = %s", words.front().c_str(), value.c_str());
            }
        }
    }

    // A hook that sends console lines of its own reaches here again; the depth stops it.
    if (m_hookDepth < kMaxHookDepth) {
        // The hook gets the line as it came in, including any '@'. A top-level line calls it at
        // depth 0; a line nested eight hooks deep still runs its command but calls no further
        // hook.
        ++m_hookDepth;
        CallScriptHook(scene, "OnConsoleCmd", {line});
        --m_hookDepth;
    }
}

void Console::Broadcast(CommandArgs& args, qimScene* scene)
{
    if (!scene)
        return;
    // Receivers may remove, flush or delete objects: walk ids taken before the first
    // call and look every one up again before its turn.
    struct Receiver {
        uint32_t handle;
        bool listed; // a level object: skipped once it has left its level
    };
    std::vector<Receiver> receivers;
    receivers.push_back({ObjectToHandle(scene), false});
    receivers.push_back({ObjectToHandle(scene->GetScriptHost()), false});
    // Without a current level only the scene and the script host are told.
    if (CLoadedLevel* level = scene->GetCurrentLevel()) {
        if (qimWater* water = level->GetWater())
            receivers.push_back({ObjectToHandle(water), false});
        const int32_t count = level->GetObjectCount();
        for (int32_t i = 0; i < count; ++i)
            if (CSceneObject* object = level->GetObject(i))
                receivers.push_back({ObjectToHandle(object), true});
    }
    for (const Receiver& receiver : receivers) {
        CSceneObject* object = ObjectFromHandle(receiver.handle);
        // The lookup gives null for an object that an earlier receiver deleted. The scene, script
        // host and water are not asked for a level; only the level's own objects are.
        if (!object || (receiver.listed && !object->GetLevel()))
            continue;
        // All receivers are passed the same args object, one after the other.
        object->OnCommand(scene, kMsgConsoleLine, &args);
    }
}

void Console::ConsoleRunFile(const char* path, bool privileged, qimScene* scene)
{
    // A null path is turned into an empty name, because building a std::string from null is
    // undefined.
    const std::string name = path ? path : "";
    std::string found = ResolvePathForRead(name);
    std::ifstream file;
    if (!found.empty())
        file.open(found, std::ios::binary);
    if (!file.is_open()) {
        LogMessage(this, "File [%s] not found", name.c_str());
        return;
    }
    // Lines longer than kFileLineLength run whole; the line end is not part of a line.
    std::string line;
    // Each line runs before the next one is read, so the file stays open while its commands
    // execute. A last line without a line end is still run.
    while (std::getline(file, line)) {
        // The file is opened in binary mode, so the '\r' of a Windows line end arrives here and
        // would otherwise stick to the last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ConsoleExecute(line, privileged, scene);
    }
}

// ---------------------------------------------------------------------------------
// Commands.

void Console::RunOption(const std::unordered_map<std::string, Handler>& options, const std::vector<std::string>& words,
                        std::size_t index, bool privileged, qimScene* scene)
{
    // words[index] is the word that led here and the option is the one after it. The handler is
    // called with index + 1, so it again finds its own word at index. For "load empty level foo",
    // CmdLoad runs with 0, CmdLoadEmpty with 1 and CmdLoadEmptyLevel with 2, which then reads the
    // name from words[3].
    if (index + 1 >= words.size()) {
        LogText(this, kNeedParameter);
        return;
    }
    auto option = options.find(words[index + 1]);
    if (option == options.end()) {
        LogText(this, kUnknownOption);
        return;
    }
    (this->*option->second)(words, index + 1, privileged, scene);
}

void Console::CmdHelp(const std::vector<std::string>& words, std::size_t index, bool, qimScene*)
{
    if (index + 1 >= words.size()) {
        LogText(this, kHelpList);
        return;
    }
    const std::string& topic = words[index + 1];
    if (topic == "load")
        LogText(this, kHelpLoad);
    else if (topic == "console")
        LogText(this, kHelpConsole);
    else if (topic == "set")
        LogText(this, kHelpSet);
    else if (topic == "frustum")
        LogText(this, kHelpFrustum);
    else
        LogText(this, "Unknown help topic!\n");
}

void Console::CmdLoad(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene)
{
    // Built on the first call and shared by later ones; the entries are member pointers and hold
    // no console of their own.
    static const std::unordered_map<std::string, Handler> options = {
        {"level", &Console::CmdLoadLevel},
        {"empty", &Console::CmdLoadEmpty},
    };
    RunOption(options, words, index, privileged, scene);
}

void Console::CmdLoadLevel(const std::vector<std::string>& words, std::size_t index, bool, qimScene* scene)
{
    if (index + 1 >= words.size()) {
        LogText(this, kNeedParameter);
        return;
    }
    // Three fifths of the text height in whole rows: 30 gives 18. The multiplication must come
    // first, as 3 / 5 alone is 0 in integers. A null scene takes the error path.
    if (scene && scene->StartLevelLoading(".\\", words[index + 1].c_str()))
        m_consoleHeight = m_textHeight * 3 / 5;
    else
        LogText(this, kCantLoadLevel);
}

void Console::CmdLoadEmpty(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene)
{
    static const std::unordered_map<std::string, Handler> options = {
        {"level", &Console::CmdLoadEmptyLevel},
    };
    RunOption(options, words, index, privileged, scene);
}

void Console::CmdLoadEmptyLevel(const std::vector<std::string>& words, std::size_t index, bool, qimScene* scene)
{
    if (index + 1 >= words.size()) {
        LogText(this, kNeedParameter);
        return;
    }
    if (scene && scene->LoadEmptyLevel(words[index + 1].c_str()))
        m_consoleHeight = m_textHeight * 3 / 5;
    else
        LogText(this, kCantLoadLevel);
}

void Console::CmdKill(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene)
{
    static const std::unordered_map<std::string, Handler> options = {
        {"level", &Console::CmdKillLevel},
    };
    RunOption(options, words, index, privileged, scene);
}

void Console::CmdKillLevel(const std::vector<std::string>& words, std::size_t index, bool, qimScene* scene)
{
    // A missing name or scene is ignored without a message, unlike in the other level commands.
    if (index + 1 < words.size() && scene)
        scene->RequestLevelRelease(words[index + 1].c_str());
}

void Console::CmdSet(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene)
{
    static const std::unordered_map<std::string, Handler> options = {
        {"level", &Console::CmdSetLevel},
    };
    RunOption(options, words, index, privileged, scene);
}

void Console::CmdSetLevel(const std::vector<std::string>& words, std::size_t index, bool, qimScene* scene)
{
    if (index + 1 >= words.size()) {
        LogText(this, kNeedParameter);
        return;
    }
    if (!scene)
        return;
    // An unknown name would switch to no level: refuse it and leave everything as it is.
    const std::string& name = words[index + 1];
    if (!scene->FindLevel(name)) {
        LogMessage(this, "Level [%s] not loaded", name.c_str());
        return;
    }
    scene->RequestLevelSwitch(name.c_str());
}

void Console::CmdConsole(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene)
{
    static const std::unordered_map<std::string, Handler> options = {
        {"twidth", &Console::CmdTextWidth},
        {"theight", &Console::CmdTextHeight},
        {"cheight", &Console::CmdConsoleHeight},
    };
    // A bare "console" is answered instead of being reported as a missing parameter, so this test
    // must come before RunOption.
    if (index + 1 >= words.size()) {
        LogText(this, "Console On-Line!\n");
        return;
    }
    RunOption(options, words, index, privileged, scene);
}

bool Console::SizeCommand(const char* format, int32_t& value, int32_t low, int32_t high,
                          const std::vector<std::string>& words, std::size_t index, bool privileged)
{
    // The value is a reference to the console's own member. Anyone may read it, but only a
    // privileged line may change it; lines typed into the console run unprivileged and get "Access
    // denied". Both limits are inclusive, and a refused number leaves the value untouched.
    if (index + 1 >= words.size()) {
        // The format must hold exactly one %d, for the value.
        LogMessage(this, format, value);
        return false;
    }
    if (!privileged) {
        LogText(this, "Access denied\n");
        return false;
    }
    const int32_t n = ParseInt(words[index + 1], 0);
    if (n > high) {
        LogText(this, "Err: Too high!\n");
        return false;
    }
    if (n < low) {
        LogText(this, "Err: Too low!\n");
        return false;
    }
    value = n;
    return true;
}

void Console::CmdTextWidth(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene*)
{
    SizeCommand("Text width = %d\n", m_textWidth, 10, 300, words, index, privileged);
}

void Console::CmdTextHeight(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene*)
{
    // Keeps the console height from exceeding the text height: with a console height of 20,
    // setting the text height to 15 lowers both to 15. Raising the text height leaves the console
    // height alone.
    if (SizeCommand("Text height = %d\n", m_textHeight, 10, 300, words, index, privileged))
        m_consoleHeight = std::min(m_consoleHeight, m_textHeight);
}

void Console::CmdConsoleHeight(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene*)
{
    // The upper limit is the current text height, not a constant; 0 is accepted.
    SizeCommand("Console height = %d\n", m_consoleHeight, 0, m_textHeight, words, index, privileged);
}

void Console::CmdFly(const std::vector<std::string>&, std::size_t, bool, qimScene* scene)
{
    if (scene)
        scene->ToggleFreeFly();
}

void Console::CmdExit(const std::vector<std::string>&, std::size_t, bool, qimScene*)
{
    platform::PostQuitMessage(0);
}

void Console::CmdErrorLevel(const std::vector<std::string>& words, std::size_t index, bool, qimScene*)
{
    if (index + 1 >= words.size()) {
        // The stored level is a mask with the lowest n bits set, while the user sees n: mask 3
        // prints as 2 and mask 7 as 3. Any other mask, such as 5, is reported as unknown.
        switch (GetErrorLevel()) {
        case 0: LogText(this, "ErrorLevel 0"); break;
        case 1: LogText(this, "ErrorLevel 1"); break;
        case 3: LogText(this, "ErrorLevel 2"); break;
        case 7: LogText(this, "ErrorLevel 3"); break;
        default: LogText(this, "Unknown error level..."); break;
        }
        return;
    }
    // Indexed by the typed level, the reverse of the switch above: "errorlevel 2" stores 3. The
    // two must be changed together.
    static constexpr int kMasks[4] = {0, 1, 3, 7};
    const int32_t n = ParseInt(words[index + 1], 0);
    if (n >= 0 && n <= 3)
        SetErrorLevel(kMasks[n]);
    else
        LogText(this, "Wrong error level!");
}

void Console::CmdFrustum(const std::vector<std::string>& words, std::size_t index, bool, qimScene* scene)
{
    if (!scene)
        return;
    if (index + 1 >= words.size()) {
        LogText(this, scene->IsFrustumLocked() ? "Frustum locked." : "Frustum unlocked.");
        return;
    }
    const std::string& option = words[index + 1];
    if (option == "lock")
        scene->SetFrustumLocked(true);
    else if (option == "unlock")
        scene->SetFrustumLocked(false);
    else
        LogText(this, "Unknown option!");
}

// ---------------------------------------------------------------------------------
// Listener registry.

void Console::AddListener(CInputListener* listener)
{
    // A listener whose m_detaching is set is refused, so it cannot get back into the sets.
    if (!listener || listener->m_detaching)
        return;
    // The back-pointer is recorded at once although the listener is only queued; that way it can
    // still find this console if it goes before the flush.
    if (m_dispatchDepth > 0) {
        AddUnique(m_pendingAdd, listener);
        AddUnique(listener->m_consoles, this);
        return;
    }
    AttachListener(listener);
}

void Console::RemoveListener(CInputListener* listener)
{
    if (!listener)
        return;
    // The listener stays in m_listeners until the flush, so the running dispatch may still call
    // it. One that is in neither set is ignored.
    if (m_dispatchDepth > 0) {
        if (Contains(m_listeners, listener) || Contains(m_pendingAdd, listener))
            AddUnique(m_pendingRemove, listener);
        return;
    }
    DetachListener(listener);
}

void Console::AttachListener(CInputListener* listener)
{
    AddUnique(m_listeners, listener);
    AddUnique(listener->m_consoles, this);
}

void Console::DetachListener(CInputListener* listener)
{
    Erase(m_listeners, listener);
    // The back-pointer must last as long as any set names the listener, or the listener could not
    // take itself out of that set later.
    if (!Contains(m_pendingAdd, listener) && !Contains(m_pendingRemove, listener))
        Erase(listener->m_consoles, this);
}

void Console::FlushListeners()
{
    // Flushing also ends the deferral: changes made after this point take effect directly.
    m_dispatchDepth = 0;
    std::vector<CInputListener*> adds;
    std::vector<CInputListener*> removes;
    // The pending sets are emptied before they are applied; otherwise DetachListener would find
    // the listener still pending and keep its back-pointer. Additions go first, so a listener
    // added and then removed within one dispatch ends up out.
    adds.swap(m_pendingAdd);
    removes.swap(m_pendingRemove);
    for (CInputListener* listener : adds)
        AttachListener(listener);
    for (CInputListener* listener : removes)
        DetachListener(listener);
}

// Unlike RemoveListener this does not wait for the dispatch to end, since the listener must not be
// called again. The listener's own list of consoles is left alone.
void Console::ForgetListener(CInputListener* listener)
{
    Erase(m_listeners, listener);
    Erase(m_pendingAdd, listener);
    Erase(m_pendingRemove, listener);
}

void Console::EndDispatch()
{
    // Nested dispatches only count down; the outermost one flushes. The test is <= because a
    // FlushListeners call during a dispatch has already set the depth to 0, and the decrement then
    // gives -1, which the flush sets back to 0.
    if (--m_dispatchDepth <= 0)
        FlushListeners();
}

bool Console::IsLive(const CInputListener* listener) const
{
    // Compares addresses without dereferencing, so it can be asked about a listener that is
    // already gone.
    return Contains(m_listeners, listener);
}

// ---------------------------------------------------------------------------------
// Keyboard routing.

void Console::ConsoleKeyUp(int32_t key, uint32_t param, qimScene* scene)
{
    // An open console keeps key messages from the listeners and the script hook alike.
    if (m_open)
        return;
    BeginDispatch();
    // A callback can make ForgetListener erase from m_listeners at once, which would invalidate
    // iterators over it; hence the copy.
    const std::vector<CInputListener*> snapshot = m_listeners;
    for (CInputListener* listener : snapshot)
        if (IsLive(listener))
            listener->OnKeyUp(key, KeyRepeatCount(param), KeyScanCode(param), KeyExtended(param));
    // The hook runs inside the dispatch, so listeners that a script adds or removes are queued as
    // well.
    CallScriptHook(scene, "OnKeyUp", {key});
    EndDispatch();
}

void Console::ConsoleKeyDown(int32_t key, uint32_t param, qimScene* scene)
{
    if (m_open)
        return;
    BeginDispatch();
    const std::vector<CInputListener*> snapshot = m_listeners;
    for (CInputListener* listener : snapshot)
        if (IsLive(listener))
            listener->OnKeyDown(key, KeyRepeatCount(param), KeyScanCode(param), KeyExtended(param));
    CallScriptHook(scene, "OnKeyDn", {key});
    // The scene gets the packed param as it came, while the listeners get it taken apart. The
    // record lives on the stack and is valid only during the call. Key releases send no such
    // message.
    if (scene) {
        KeyDownRecord record{key, param};
        scene->OnCommand(scene, kMsgKeyDown, &record);
    }
    EndDispatch();
}

void Console::ConsoleChar(int32_t code, uint32_t repeat, qimScene* scene)
{
    std::string run;
    bool enter = false;
    {
        CScopedLock lock = LockLines();
        EnsureEditLine();
        m_historyPosition = -1;
        // While the console is open this branch consumes the character, whether or not it changes
        // the line. A '`' or a repeat count of 0 skips it and goes on to the listeners below.
        if (m_open && repeat >= 1 && code != '`') {
            std::string& line = Lines().front();
            // The line may have become shorter since the cursor was set; fall back to appending
            // instead of inserting past the end.
            if (m_cursor > static_cast<int32_t>(line.size()))
                m_cursor = -1;
            // Backspace, tab and escape also arrive as characters below 32 and are ignored here;
            // ConsoleEditKey handles them as keys.
            if (code >= 32 && code <= 125) {
                const char c = static_cast<char>(code);
                if (m_cursor < 0) {
                    line.append(repeat, c);
                } else {
                    line.insert(static_cast<std::size_t>(m_cursor), repeat, c);
                    ++m_cursor;
                    if (m_cursor >= static_cast<int32_t>(line.size()))
                        m_cursor = -1;
                }
            } else if (code == 13) {
                // The text is copied out and a fresh edit line pushed in front, so the entered
                // line stays in the list as the newest line of the window.
                run = line;
                Lines().emplace_front();
                m_cursor = -1;
                enter = true;
            }
            if (!enter)
                return;
        }
    }
    if (enter) {
        // Runs after the lock's scope has closed, because commands write to the log, which shares
        // the line list.
        ConsoleExecute(run, false, scene);
        return;
    }
    BeginDispatch();
    const std::vector<CInputListener*> snapshot = m_listeners;
    for (CInputListener* listener : snapshot)
        if (IsLive(listener))
            listener->OnChar(code, repeat);
    CallScriptHook(scene, "OnChar", {code});
    EndDispatch();
}

void Console::ConsoleEditKey(int32_t key, qimScene* scene)
{
    // Ctrl matters only for the console key, so the keyboard is not asked for the others.
    bool ctrl = false;
    if (key == platform::input::kVkOem3)
        ctrl = m_controlQuery ? m_controlQuery() : platform::input::IsControlHeld();
    ConsoleEditKey(key, ctrl, scene);
}

void Console::ConsoleEditKey(int32_t key, bool controlHeld, qimScene* scene)
{
    if (key == platform::input::kVkOem3) {
        // Toggling needs Ctrl and a scene whose ShowConsole property reads as true; the property
        // is looked up at each press. The key is consumed either way and never edits the line.
        if (controlHeld && scene && ParseBool(scene->GetProperty("ShowConsole"), false))
            SetOpen(!m_open);
        return;
    }
    if (!m_open)
        return;
    // Handled before the lock is taken, since CompleteSetting locks the lines itself and writes to
    // the log.
    if (key == platform::input::kVkTab) {
        CompleteSetting(scene);
        return;
    }

    CScopedLock lock = LockLines();
    EnsureEditLine();
    std::string& line = Lines().front();
    const int32_t length = static_cast<int32_t>(line.size());
    // From here on the cursor is either -1, behind the last character, or the index of the
    // character it stands on.
    if (m_cursor > length)
        m_cursor = -1;
    switch (key) {
    case platform::input::kVkBack:
        if (line.empty())
            break;
        // Removes the character before the cursor: "abc" with the cursor at 1 becomes "bc" with
        // the cursor at 0. At 0 there is nothing to remove.
        if (m_cursor < 0) {
            line.pop_back();
        } else if (m_cursor > 0) {
            line.erase(static_cast<std::size_t>(m_cursor - 1), 1);
            --m_cursor;
        }
        if (line.empty())
            m_cursor = -1;
        break;
    case platform::input::kVkEscape:
        line.clear();
        m_cursor = -1;
        m_historyPosition = -1;
        break;
    case platform::input::kVkLeft:
        if (line.empty())
            break;
        // From behind the end of "abc" the cursor goes to 2, then 1, then 0, and stays there.
        if (m_cursor < 0)
            m_cursor = length - 1;
        else if (m_cursor > 0)
            --m_cursor;
        break;
    case platform::input::kVkRight:
        if (!line.empty() && m_cursor >= 0) {
            ++m_cursor;
            // Stepping past the last character returns to -1, so typing appends again.
            if (m_cursor >= length)
                m_cursor = -1;
        }
        break;
    case platform::input::kVkUp:
    case platform::input::kVkDown: {
        if (m_history.empty())
            break;
        const int32_t count = static_cast<int32_t>(m_history.size());
        m_cursor = -1;
        // Up moves to older entries, Down to newer ones. With three entries, Up goes from -1 to 0,
        // 1 and 2; one more gives 3, which is out of range, so the position stays at 2 and the
        // line is not replaced. Down at 0 likewise stays at 0.
        const int32_t position = m_historyPosition + (key == platform::input::kVkUp ? 1 : -1);
        if (position < 0 || position >= count) {
            m_historyPosition = key == platform::input::kVkUp ? count - 1 : 0;
        } else {
            m_historyPosition = position;
            line = m_history[static_cast<std::size_t>(position)];
        }
        break;
    }
    case platform::input::kVkDelete:
        // Removes the character at the cursor; nothing is typed.
        if (m_cursor >= 0 && m_cursor < length)
            line.erase(static_cast<std::size_t>(m_cursor), 1);
        // Deleting the last character leaves the cursor on nothing: "abc" at 2 becomes "ab", and
        // the cursor goes to -1.
        if (m_cursor >= static_cast<int32_t>(line.size()))
            m_cursor = -1;
        break;
    default:
        break;
    }
}

void Console::CompleteSetting(qimScene* scene)
{
    // Works on a copy, so the lock is not held while the scene is asked and the matches are
    // logged.
    const std::string line = GetEditLine();
    if (line.empty() || !scene)
        return;
    std::vector<std::string> names;
    scene->GetPropertyNames(names);
    // The whole edit line is the prefix, compared without regard to ASCII case.
    const std::string prefix = LowerAscii(line);
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (LowerAscii(name).compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size())
            matches.push_back(name);
    if (matches.empty())
        return;
    // A single match replaces the line with the name as the scene spells it. With several, they
    // are listed and the line stays as typed.
    if (matches.size() == 1) {
        CScopedLock lock = LockLines();
        EnsureEditLine();
        Lines().front() = matches.front();
        return;
    }
    LogText(this, "Matches:");
    for (const std::string& name : matches)
        LogMessage(this, "  %s", name.c_str());
}
