#pragma once

// Base of the measurement record decoders. A decoder accumulates the latest
// value of every quantity across record types; the instrument link decodes and
// copies under its own data lock, so the decoders take no lock themselves.

#include <mutex>
#include <string>

class CDataRecord {
public:
    explicit CDataRecord(std::string name = {});
    virtual ~CDataRecord();

    // Copies carry the name; each object keeps a lock of its own.
    CDataRecord(const CDataRecord& other);
    CDataRecord& operator=(const CDataRecord& other);

    // Kind of decoded record; every decoder answers 0.
    virtual int RecordKind() const;

    const std::string& Name() const { return m_name; }
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::string m_name;
};
