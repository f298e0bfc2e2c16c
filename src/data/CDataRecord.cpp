/*
 * Copies carry only the name, because a std::mutex cannot be copied; each object keeps its own
 * lock, and the base answers kind 0.
 */
#include "data/CDataRecord.h"

#include <utility>

CDataRecord::CDataRecord(std::string name) : m_name(std::move(name)) {}

CDataRecord::~CDataRecord() = default;

CDataRecord::CDataRecord(const CDataRecord& other) : m_name(other.m_name) {}

CDataRecord& CDataRecord::operator=(const CDataRecord& other) {
    if (this != &other)
        m_name = other.m_name;
    return *this;
}

int CDataRecord::RecordKind() const {
    return 0;
}
