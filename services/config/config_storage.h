#pragma once
// Reading and writing one settings file: decryption and archive parsing, the
// completion of an interrupted save, and the save through a ".new" file.
#include <string>

namespace config {

// The named-mutex name of a file: the path in the ANSI code page with every backslash
// replaced by "*" (so the mutex lands in the "Global\" namespace).
std::string mutex_name_for(const std::wstring& path);

// The 16 raw MD5 bytes of the file's content; a file that cannot be opened gives the
// digest of no bytes.
std::string file_digest(const std::wstring& path);

// Reads the file into the record; the record changes only when the whole file was
// read. Errors throw replay::exception "Class "<name>". Error <stage> file: ...".
template <class Record> void read_file(const std::wstring& path, Record& record);

// read_file, first completing an interrupted save: a readable "<path>.new" replaces
// the file, an unreadable one is removed.
template <class Record> void load_with_recovery(const std::wstring& path, Record& record);

// Writes "<path>.new" and moves it over the file. Every failure throws (stage
// "writting"); the file itself is never left half-written.
template <class Record> void save_file(const std::wstring& path, const Record& record);

} // namespace config
