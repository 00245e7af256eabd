#pragma once
// The archive text of the settings records: a Boost.Serialization XML archive in
// UTF-8, one top element per file. Encryption is not done here (see protect_data).
#include <sstream>
#include <memory>
#include <string>

#include "config/spyware_impl.h"
#include "config/spyware_sys_impl.h"
#include "config/suite_impl.h"

namespace config {

// The top element's name, also the class name in error texts.
template <class Record> struct record_traits;
template <> struct record_traits<suite_impl> {
    static constexpr const char* name = "suite";
};
template <> struct record_traits<spyware_impl> {
    static constexpr const char* name = "spyware";
};
template <> struct record_traits<spyware_sys_impl> {
    static constexpr const char* name = "spyware_sys";
};

// The complete archive text of a record; a suite record is written with the members
// of its own class version and that version in its top element.
std::string write_archive(const suite_impl& record);
std::string write_archive(const spyware_impl& record);
std::string write_archive(const spyware_sys_impl& record);

// Rewrites every line that begins with "<suite" to carry the record's class version;
// does nothing when the record has the current version.
void patch_suite_version_line(const suite_impl& record, std::stringstream& text);

// An archive opened on UTF-8 text; the constructor reads the header, read() the one
// record (under any top element name). Archive errors derive from std::exception.
class archive_reader {
public:
    explicit archive_reader(const std::string& text);
    ~archive_reader();
    archive_reader(const archive_reader&) = delete;
    archive_reader& operator=(const archive_reader&) = delete;

    void read(suite_impl& record);
    void read(spyware_impl& record);
    void read(spyware_sys_impl& record);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace config
