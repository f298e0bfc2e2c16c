#include "link/CModem.h"

#include <cctype>

void CModem::SetModemConfiguration(const std::string& settings) {
    std::string upper;
    upper.reserve(settings.size());
    for (char c : settings)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string withoutAt;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] == 'A' && i + 1 < upper.size() && upper[i + 1] == 'T') {
            ++i;
            continue;
        }
        withoutAt += upper[i];
    }
    m_modemConfiguration = withoutAt;
}
