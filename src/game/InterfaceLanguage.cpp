/*
 * Works out which language file the interface loads. SelectInterfaceLanguage asks
 * ChooseLocalizationFile for a path, logs it and loads it; the path is the scene's "Language"
 * setting or, failing that, comes from the language name in the settings store, which is turned
 * first into an id and then into a file name. Names are compared in one byte encoding and without
 * regard to case, and a name that matches nothing counts as English, which has no file.
 */
#include "game/InterfaceLanguage.h"

#include "core/Log.h"
#include "game/Localization.h"
#include "platform/SettingsStore.h"
#include "scene/Scene.h"

namespace {

// UTF-8 sequences of U+0080..U+00FF become their single code-page 1252 byte (the two
// code pages agree there for the letters the names use); anything else stays.
std::string Latin1FromUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only the lead bytes C2 and C3 encode this range: C3 A7 gives (3 << 6) | 0x27 = E7, the ç
        // of "Français". A lead byte at the end of the text, or without a continuation byte after
        // it, is copied as it stands.
        if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if ((next & 0xC0) == 0x80) {
                out += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Lower case for ASCII and for the accented capitals of code page 1252.
unsigned char FoldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    // These capitals lie 32 below their small letters, as D1 does below F1; D7 is the
    // multiplication sign and stays.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    return c;
}

bool SameName(const std::string& a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

int32_t InterfaceLanguageFromName(std::string_view name)
{
    struct Known {
        const char* name;
        int32_t id;
    };
    // The French literal is split after \xE7 because a hex escape takes every hex digit that
    // follows, and the "a" of "ais" is one.
    static const Known kNames[] = {
        {"Deutsch", kLanguageGerman},    {"U.S. English", kLanguageEnglish}, {"Fran\xE7" "ais", kLanguageFrench},
        {"Espa\xF1ol", kLanguageSpanish}, {"Italiano", kLanguageItalian},     {"Russian", kLanguageRussian},
    };
    const std::string text = Latin1FromUtf8(name);
    for (const Known& known : kNames) {
        if (SameName(text, known.name))
            return known.id;
    }
    return kLanguageEnglish;
}

int32_t ReadInterfaceLanguage()
{
    return ReadInterfaceLanguage(platform::SettingsStorePath());
}

int32_t ReadInterfaceLanguage(const std::string& storeFile)
{
    std::string value;
    // The registry value held at most 255 bytes with its terminator.
    switch (platform::ReadStoredSetting(storeFile, kInstallationKey, kLanguageValue, value, 254)) {
    case platform::StoredSetting::kKeyMissing:
        return kLanguageUnknown;
    case platform::StoredSetting::kValueMissing:
        return kLanguageEnglish;
    case platform::StoredSetting::kFound:
        break;
    }
    return InterfaceLanguageFromName(value);
}

const char* LanguageFileFor(int32_t id)
{
    switch (id) {
    case kLanguageGerman: return "Language\\Deutch.txt";
    case kLanguageSpanish: return "Language\\Spanish.txt";
    case kLanguageFrench: return "Language\\French.txt";
    case kLanguageItalian: return "Language\\Italian.txt";
    case kLanguageRussian: return "Language\\Russian.txt";
    default: return nullptr;
    }
}

std::string ChooseLocalizationFile(qimScene* scene, const std::string& storeFile)
{
    if (scene) {
        std::string setting = scene->GetProperty("Language");
        if (!setting.empty())
            return setting;
    }
    const char* file = LanguageFileFor(ReadInterfaceLanguage(storeFile));
    // A null pointer must not reach std::string, so English and unknown ids become an empty path.
    return file ? file : "";
}

void SelectInterfaceLanguage(qimScene* scene, const std::string& storeFile)
{
    const std::string path = ChooseLocalizationFile(scene, storeFile);
    CConsoleLines* log = scene ? scene->GetConsole() : nullptr;
    LogMessage(log, "Using localization file '%s'", path.c_str());
    LoadLocalization(path.c_str(), log);
}
