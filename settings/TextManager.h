#pragma once
// The language tables: one key=value file per language, loaded into a table the whole process
// shares; text objects read their text from it by their own name (GantiBahasa).
#include "platform/core/Engine.h"
#include <map>
#include <optional>
#include <string>

// A packed text resource: its name ("English") and its whole text.
struct TextResource {
    std::string name;
    std::string text;
};

class TextManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(TextManager)
public:
    static inline platform::Handle<TextManager> instan;
    // Keys in lower case. Filled by every load, even one that stops at a duplicate key.
    static inline std::map<std::string, std::string> TextTable;
    // The file loaded last with success.
    static inline std::optional<TextResource> language;

    void Awake() override;
    PATROLI_FIELDS(PATROLI_READONLY(language, language ? language->name : std::string()))

    // 1 loads "Indonesia", anything else "English". False when the load failed.
    bool SetDefaultLanguage(int defLang);
    bool SetLanguage(const std::string& langFilename);
    // False at the first duplicate key; the entries before it stay in the table.
    bool LoadLanguage(const TextResource& file);
    std::string GetText(const std::string& key) const;
    // A text the code writes, from the loaded table; `fallback` (the Indonesian text) when the
    // table has no such key.
    static std::string Text(const std::string& key, const std::string& fallback);
};

// ASCII lower case: keys are the names of scene objects.
std::string LowerKey(const std::string& s);
