#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class qimScene;

// The interface language the installation recorded, as a Windows primary language id.
enum InterfaceLanguageId : int32_t {
    kLanguageUnknown = 0, // the installation's key cannot be read
    kLanguageGerman = 7,
    kLanguageEnglish = 9,
    kLanguageSpanish = 10,
    kLanguageFrench = 12,
    kLanguageItalian = 16,
    kLanguageRussian = 25,
};

// The settings-store key and value the installation writes.
inline constexpr const char* kInstallationKey = "Software\\Orvassine\\Torvane";
inline constexpr const char* kLanguageValue = "LANGUAGE";

// The id of a recorded language name ("Deutsch", "U.S. English", "Français", "Español",
// "Italiano", "Russian"), compared without regard to case; the accented names are read
// in code page 1252 or in UTF-8. Any other name gives English.
int32_t InterfaceLanguageFromName(std::string_view name);

// The recorded language from the settings store file (the machine's store by default):
// 0 when the key cannot be read, English for a missing or unknown value.
int32_t ReadInterfaceLanguage();
int32_t ReadInterfaceLanguage(const std::string& storeFile);

// "Language\Deutch.txt" and the like; null for English and unknown ids.
const char* LanguageFileFor(int32_t id);

// The language file to load: the setting "Language" when it is not empty, else the file
// of the recorded language; empty for English.
std::string ChooseLocalizationFile(qimScene* scene, const std::string& storeFile);

// Chooses the file, logs "Using localization file '%s'" and loads it.
void SelectInterfaceLanguage(qimScene* scene, const std::string& storeFile);
