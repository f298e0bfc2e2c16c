#pragma once

// What a command prints, built once for both forms: aligned "Label : value"
// lines under section titles for people, and one JSON object for --json.

#include "Json.h"

#include <string>
#include <vector>

namespace cli {

class Report {
public:
    // Fields after this go into the object `key` and under the title.
    void Section(const std::string& key, const std::string& title);
    // A field of the top level (after EndSection) or of the open section.
    void Field(const std::string& key, const std::string& label, Json value,
               const std::string& text);
    // A field only the JSON form carries.
    void JsonOnly(const std::string& key, Json value);
    void EndSection();
    // A section that is absent: null in JSON, the note in text.
    void Absent(const std::string& key, const std::string& title, const std::string& note);

    std::string Text() const;
    const Json& ToJson() const { return m_root; }

private:
    struct Line {
        std::string label; // empty for a section title
        std::string text;
        bool indented = false;
    };
    Json m_root = Json::MakeObject();
    std::string m_sectionKey;
    Json m_section;
    bool m_inSection = false;
    std::vector<Line> m_lines;
};

} // namespace cli
