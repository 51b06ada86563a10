/*
 * Loads a key=value language file into the shared TextTable and answers lookups from it. Awake
 * publishes the instance and loads the stored language; SetDefaultLanguage picks the file,
 * SetLanguage reads it and LoadLanguage parses it. Keys pass through LowerKey both when stored and
 * when looked up, so lookups ignore case.
 */
#include "settings/TextManager.h"
#include "platform/core/Paths.h"
#include "platform/core/Statics.h"
#include <cctype>

using namespace platform;

std::string LowerKey(const std::string& s) {
    std::string out = s;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

void TextManager::Awake() {
    instan = this;
    int lang = PlayerPrefs::HasKey("other_language_value") ? PlayerPrefs::GetInt("other_language_value") : 0;
    SetDefaultLanguage(lang);
}

bool TextManager::SetDefaultLanguage(int defLang) { return SetLanguage(defLang == 1 ? "Indonesia" : "English"); }

bool TextManager::SetLanguage(const std::string& langFilename) {
    TextResource file{langFilename, {}};
    // A resource that cannot be read leaves the current table untouched, since clearing happens
    // only in LoadLanguage.
    if (!LoadTextResource("Language/" + langFilename, file.text)) {
        Debug::LogError("No valid asset file.");
        return false;
    }
    if (!LoadLanguage(file)) return false;
    language = std::move(file);
    return true;
}

bool TextManager::LoadLanguage(const TextResource& file) {
    TextTable.clear();
    const std::string& t = file.text;
    size_t pos = 0;
    int number = 0;
    // Lines end with LF, CR LF or CR; a final line ending starts no further line.
    while (pos < t.size()) {
        size_t end = t.find_first_of("\r\n", pos);
        std::string line = t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // CR LF is skipped as one ending: in "a=1\r\nb=2" end is 3 and pos becomes 5, so no empty
        // line is counted or warned about.
        if (end == std::string::npos) pos = t.size();
        else pos = end + ((t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n') ? 2 : 1);
        ++number;
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; a value may be empty,
        // a key may not.
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            Debug::LogWarning("Format error in language file '" + file.name + "' on line " + std::to_string(number) +
                              ". Each line must be of format: key=value");
            continue;
        }
        std::string key = line.substr(0, eq);
        std::string lower = LowerKey(key);
        // Compared in lower case, so "Gas" and "gas" are duplicates.
        if (TextTable.count(lower)) {
            Debug::LogWarning("Duplicate key '" + key + "' in language file '" + file.name + "' detected.");
            return false;
        }
        TextTable.emplace(std::move(lower), line.substr(eq + 1));
    }
    return true;
}

std::string TextManager::Text(const std::string& key, const std::string& fallback) {
    auto it = TextTable.find(LowerKey(key));
    // An empty value also yields the fallback, whereas GetText returns it as it is.
    return it == TextTable.end() || it->second.empty() ? fallback : it->second;
}

std::string TextManager::GetText(const std::string& key) const {
    auto it = TextTable.find(LowerKey(key));
    return it == TextTable.end() ? std::string() : it->second;
}

