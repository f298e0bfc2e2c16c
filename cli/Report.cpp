/*
 * Report keeps two parallel records: a JSON root object, in which each section becomes a nested
 * object, and the list of text lines. A section's object is attached to the root only by
 * EndSection, which Section and Absent call first. The caller must therefore close the last
 * section before ToJson includes it.
 */
#include "Report.h"

#include <algorithm>

namespace cli {

void Report::Section(const std::string& key, const std::string& title) {
    EndSection();
    m_sectionKey = key;
    m_section = Json::MakeObject();
    m_inSection = true;
    m_lines.push_back({"", title, false});
}

void Report::Field(const std::string& key, const std::string& label, Json value,
                   const std::string& text) {
    (m_inSection ? m_section : m_root).Set(key, std::move(value));
    // The line records whether it was inside a section, which Text turns into a two-space indent.
    m_lines.push_back({label, text, m_inSection});
}

void Report::JsonOnly(const std::string& key, Json value) {
    (m_inSection ? m_section : m_root).Set(key, std::move(value));
}

void Report::EndSection() {
    if (!m_inSection)
        return;
    m_root.Set(m_sectionKey, std::move(m_section));
    m_inSection = false;
}

void Report::Absent(const std::string& key, const std::string& title, const std::string& note) {
    EndSection();
    m_root.Set(key, Json());
    m_lines.push_back({"", title + ": " + note, false});
}

std::string Report::Text() const {
    std::size_t width = 0;
    for (const auto& line : m_lines)
        width = std::max(width, line.label.size() + (line.indented ? 2 : 0));
    std::string out;
    for (const auto& line : m_lines) {
        // Section titles and Absent notes carry no label and print as they are.
        if (line.label.empty()) {
            out += line.text + "\n";
            continue;
        }
        std::string left = (line.indented ? "  " : "") + line.label;
        left.resize(width, ' ');
        out += left + " : " + line.text + "\n";
    }
    return out;
}

} // namespace cli
