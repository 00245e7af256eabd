/*
 * Turns settings records into XML archive text and back. Writing serializes a record into a wide
 * stream, converts it to UTF-8 and sets the library version in the header; a suite record then
 * also gets its own class version put into its top element. Reading opens the archive first, which
 * registers the text length with it, and the list loader later uses that length to judge item
 * counts. The serialization templates in between fix which members are stored and in what order,
 * and both directions must agree on this.
 */
#include "config/archive.h"

#include <windows.h>

#include <list>
#include <map>
#include <sstream>
#include <utility>

// Boost marks its singletons and the wide archives' inline code for export under MinGW,
// which would put their names into the export table of every program that reads
// settings; the library is linked statically, so nothing of it is exported, and the
// singletons are kept with "used" as GCC builds elsewhere do. Set before any other
// Boost header.
#include <boost/config.hpp>
#include <boost/serialization/force_include.hpp>
#undef BOOST_SYMBOL_EXPORT
#define BOOST_SYMBOL_EXPORT
#undef BOOST_DLLEXPORT
#define BOOST_DLLEXPORT
#undef BOOST_USED
#define BOOST_USED __attribute__((__used__))

#include <boost/archive/xml_wiarchive.hpp>
#include <boost/archive/xml_woarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/collections_save_imp.hpp>
#include <boost/serialization/detail/stack_constructor.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/version.hpp>

#include "replay/exception.h"
#include "replay/unicode.h"

// The registered number is what the library writes as a record's class version and, on reading,
// the stored one is handed to load or serialize. With tracking off, records are written as plain
// values without object ids, which is why patch_suite_version_line can spell tracking_level as 0.
BOOST_CLASS_VERSION(config::suite_impl, config::suite_impl::current_version)
BOOST_CLASS_VERSION(config::spyware_impl, config::spyware_impl::current_version)
BOOST_CLASS_VERSION(config::spyware_sys_impl, config::spyware_sys_impl::current_version)
BOOST_CLASS_VERSION(config::update_impl, 0)
BOOST_CLASS_VERSION(config::proxy_impl, 0)
BOOST_CLASS_TRACKING(config::suite_impl, boost::serialization::track_never)
BOOST_CLASS_TRACKING(config::spyware_impl, boost::serialization::track_never)
BOOST_CLASS_TRACKING(config::spyware_sys_impl, boost::serialization::track_never)
BOOST_CLASS_TRACKING(config::update_impl, boost::serialization::track_never)
BOOST_CLASS_TRACKING(config::proxy_impl, boost::serialization::track_never)

#define MEMBER(r, name) boost::serialization::make_nvp(#name, r.name)

namespace config {
namespace {

// The archive text a reader has not read yet, kept with the archive as its helper.
struct unread_text {
    std::wistream* stream = nullptr;
    std::streamoff length = 0;

    // Position and length both count wide characters. A missing stream or a failed tellg, which
    // gives -1, yields 0, so load_items then accepts only an empty list.
    std::streamoff left() const
    {
        const std::streamoff position = stream ? std::streamoff(stream->tellg()) : -1;
        return position < 0 ? 0 : length - position;
    }
};
char unread_text_key; // its address names the helper in an archive

// The shortest text one item of a list can have: "<item/>".
constexpr std::streamoff shortest_item = 7;

// A list's item count comes from the file. One that the rest of the text cannot hold is
// damaged or forged: it fails the load before anything is allocated for it, instead of
// making the reader allocate without bound.
template <class Archive, class Container> void load_items(Archive& archive, Container& items)
{
    using namespace boost::serialization;
    collection_size_type count;
    item_version_type item_version(0);
    archive >> BOOST_SERIALIZATION_NVP(count);
    // Archives of library version 3 or lower have no item_version element, so asking for it there
    // would fail. Text written here announces version 8 and has it.
    if (library_version_type(3) < archive.get_library_version())
        archive >> BOOST_SERIALIZATION_NVP(item_version);
    const std::streamoff left = archive.template get_helper<unread_text>(&unread_text_key).left();
    // With 70 characters left, 70 / 7 allows 10 items; a count of 11 throws. The division rounds
    // down, and the items already in the container are still untouched at this point.
    if (static_cast<std::size_t>(count) > static_cast<unsigned long long>(left / shortest_item))
        throw replay::exception("a list of %I64u items cannot fit in the %I64d characters left",
                                static_cast<unsigned long long>(static_cast<std::size_t>(count)),
                                static_cast<long long>(left));
    // Loading replaces the contents; without this, defaults already in the record would mix with
    // the loaded items.
    items.clear();
    for (std::size_t i = 0; i < count; ++i) {
        detail::stack_construct<Archive, typename Container::value_type> item(archive, item_version);
        archive >> make_nvp("item", item.reference());
        // Inserting at the end serves both container kinds: a list keeps the file's order, and a
        // map takes the position as a hint. If a key occurs twice in a map, the first value stays.
        items.insert(items.end(), std::move(item.reference()));
    }
}

} // namespace
} // namespace config

namespace boost {
namespace serialization {

// The lists of the records: written as the archive library writes them, read through
// load_items. A record that gains another kind of list needs its pair of functions here.
template <class Archive, class Item, class Allocator>
void save(Archive& ar, const std::list<Item, Allocator>& items, const unsigned int)
{
    stl::save_collection(ar, items);
}
template <class Archive, class Item, class Allocator>
void load(Archive& ar, std::list<Item, Allocator>& items, const unsigned int)
{
    config::load_items(ar, items);
}
template <class Archive, class Item, class Allocator>
void serialize(Archive& ar, std::list<Item, Allocator>& items, const unsigned int version)
{
    split_free(ar, items, version);
}

template <class Archive, class Key, class Value, class Compare, class Allocator>
void save(Archive& ar, const std::map<Key, Value, Compare, Allocator>& items, const unsigned int)
{
    // A map is walked in key order, so equal maps give equal text and the end hint in load_items
    // fits.
    stl::save_collection(ar, items);
}
template <class Archive, class Key, class Value, class Compare, class Allocator>
void load(Archive& ar, std::map<Key, Value, Compare, Allocator>& items, const unsigned int)
{
    config::load_items(ar, items);
}
template <class Archive, class Key, class Value, class Compare, class Allocator>
void serialize(Archive& ar, std::map<Key, Value, Compare, Allocator>& items, const unsigned int version)
{
    split_free(ar, items, version);
}

// The & operator writes or reads depending on the archive, so one member sequence serves both
// directions. MEMBER uses the member's name as the element name, and the reader compares these
// names, so renaming or reordering a member makes existing files unreadable.
template <class Archive> void serialize(Archive& ar, config::update_impl& u, const unsigned int)
{
    ar& MEMBER(u, m_name);
    ar& MEMBER(u, m_code);
    ar& MEMBER(u, m_local);
    ar& MEMBER(u, m_update_mode);
    ar& MEMBER(u, m_update_type);
}

template <class Archive> void serialize(Archive& ar, config::proxy_impl& p, const unsigned int)
{
    ar& MEMBER(p, m_proxy_enabled);
    ar& MEMBER(p, m_proxy_server);
    ar& MEMBER(p, m_proxy_port);
}

// Written with the members of the version the record was loaded with.
template <class Archive> void save(Archive& ar, const config::suite_impl& s, const unsigned int)
{
    // The unnamed parameter would be the registered current version, so the record's own number is
    // used. A version 1 record gets m_suite_name but neither m_parameters nor m_used_flag. These
    // conditions must match those in load.
    const unsigned version = s.m_class_version;
    ar << MEMBER(s, m_msg_system_data);
    ar << MEMBER(s, m_last_used_language);
    ar << MEMBER(s, m_product_id);
    ar << MEMBER(s, m_partner_id);
    ar << MEMBER(s, m_version);
    if (version >= 1) ar << MEMBER(s, m_suite_name);
    ar << MEMBER(s, m_suite_launcher_path);
    ar << MEMBER(s, m_suite_msgsys_path);
    ar << MEMBER(s, m_community_url);
    ar << MEMBER(s, m_service_name);
    ar << MEMBER(s, m_service_end_point);
    ar << MEMBER(s, m_update_end_point);
    ar << MEMBER(s, m_update_url);
    ar << MEMBER(s, m_update_paths);
    ar << MEMBER(s, m_proxy);
    if (version >= 2) ar << MEMBER(s, m_parameters);
    if (version >= 4) ar << MEMBER(s, m_used_flag);
}

template <class Archive> void load(Archive& ar, config::suite_impl& s, const unsigned int version)
{
    ar >> MEMBER(s, m_msg_system_data);
    ar >> MEMBER(s, m_last_used_language);
    ar >> MEMBER(s, m_product_id);
    ar >> MEMBER(s, m_partner_id);
    ar >> MEMBER(s, m_version);
    // Version 0 text has no such element, so a fixed name is set. The later optional members get
    // no substitute: they keep what the caller's record already held.
    if (version >= 1)
        ar >> MEMBER(s, m_suite_name);
    else
        s.m_suite_name = L"Suite";
    ar >> MEMBER(s, m_suite_launcher_path);
    ar >> MEMBER(s, m_suite_msgsys_path);
    ar >> MEMBER(s, m_community_url);
    ar >> MEMBER(s, m_service_name);
    ar >> MEMBER(s, m_service_end_point);
    ar >> MEMBER(s, m_update_end_point);
    ar >> MEMBER(s, m_update_url);
    ar >> MEMBER(s, m_update_paths);
    ar >> MEMBER(s, m_proxy);
    if (version >= 2) ar >> MEMBER(s, m_parameters);
    if (version >= 4) ar >> MEMBER(s, m_used_flag);
    // Remembered so that a later save writes the same layout back. It is set last, so a load that
    // throws leaves the former number in place.
    s.m_class_version = version;
}

template <class Archive> void serialize(Archive& ar, config::suite_impl& s, const unsigned int version)
{
    split_free(ar, s, version);
}

// Unlike a suite record, this one does not keep the version it was loaded with: on writing,
// version is the registered current_version.
template <class Archive> void serialize(Archive& ar, config::spyware_impl& p, const unsigned int version)
{
    ar& MEMBER(p, m_language);
    ar& MEMBER(p, m_active_real_time_scanner_enabled);
    ar& MEMBER(p, m_automatic_update_enabled);
    ar& MEMBER(p, m_scheduled_scanning_enabled);
    ar& MEMBER(p, m_is_enabled_toolkit_messaging);
    ar& MEMBER(p, m_is_system_drive_scanned);
    ar& MEMBER(p, m_drives_to_scan);
    ar& MEMBER(p, m_scan_memory);
    ar& MEMBER(p, m_scan_network_drives);
    ar& MEMBER(p, m_game_mode);
    ar& MEMBER(p, m_start_counter);
    ar& MEMBER(p, m_detect_spyware_mask);
    ar& MEMBER(p, m_auto_quarantine);
    ar& MEMBER(p, m_total_quarantined);
    ar& MEMBER(p, m_total_scanned);
    ar& MEMBER(p, m_max_file_size_measure);
    if (version >= 1) {
        ar& MEMBER(p, m_virus_folder_name);
        ar& MEMBER(p, m_outlook_virus_folder_id);
        ar& MEMBER(p, m_check_exchange_mails);
        ar& MEMBER(p, m_move_as_read);
    } else {
        // Version 0 kept no detection mask worth trusting and no mail settings.
        p.m_virus_folder_name = L"Corvane";
        p.m_check_exchange_mails = 0;
        p.m_move_as_read = 0;
        // Version 0 text does contain a mask, and it had to be read above to get past its element;
        // the value is replaced only now.
        p.m_detect_spyware_mask = -1;
    }
}

template <class Archive> void serialize(Archive& ar, config::spyware_sys_impl& p, const unsigned int)
{
    ar& MEMBER(p, m_suite_opposite_file_name);
}

} // namespace serialization
} // namespace boost

namespace config {
namespace {

// The archive library version every deliverable has always written; readers of any
// later library accept it, and the content of these records is the same in both.
constexpr const char* header_version = "8";

void patch_header_version(std::string& text)
{
    const std::string tag = "<boost_serialization ";
    const size_t start = text.find(tag);
    if (start == std::string::npos) return;
    const size_t end = text.find('>', start);
    const std::string attribute = "version=\"";
    // Searching from the tag skips the version attribute of the XML declaration before it, and the
    // checks against the closing bracket keep class versions further on from being changed. If a
    // piece is not found, the text stays as it is.
    const size_t value = text.find(attribute, start);
    if (value == std::string::npos || value > end) return;
    const size_t first = value + attribute.size();
    const size_t last = text.find('"', first);
    if (last == std::string::npos || last > end) return;
    text.replace(first, last - first, header_version);
}

template <class Record> std::string write_text(const Record& record)
{
    std::wostringstream stream(std::ios::out | std::ios::binary);
    {
        // The archive's destructor writes the closing tag, so this scope must end before the
        // stream's text is taken.
        boost::archive::xml_woarchive archive(stream);
        archive << boost::serialization::make_nvp(record_traits<Record>::name, record);
    }
    std::string text = replay::unicode::to_multibyte(stream.str(), CP_UTF8, false);
    patch_header_version(text);
    return text;
}

} // namespace

std::string write_archive(const suite_impl& record)
{
    std::stringstream text(write_text(record), std::ios::in | std::ios::out | std::ios::binary);
    // Must follow write_text, which leaves the current version in the top element even when save
    // wrote an older layout.
    patch_suite_version_line(record, text);
    return text.str();
}

std::string write_archive(const spyware_impl& record)
{
    return write_text(record);
}

std::string write_archive(const spyware_sys_impl& record)
{
    return write_text(record);
}

void patch_suite_version_line(const suite_impl& record, std::stringstream& text)
{
    if (record.m_class_version == suite_impl::current_version) return;
    // Without this line, a version 2 record would be read back as the current version, and load
    // would ask for members that save left out.
    const std::string replacement = "<suite class_id=\"0\" tracking_level=\"0\" version=\"" +
                                    std::to_string(record.m_class_version) + "\">";
    std::string patched, line;
    text.seekg(0);
    while (std::getline(text, line)) {
        // Only the opening tag matches, since the closing one has a slash as its second character.
        // getline drops the line ends, so they are added again, also after a last line that had
        // none.
        patched += line.compare(0, 6, "<suite") == 0 ? replacement : line;
        patched += "\n";
    }
    // The loop ends with the end-of-file and fail flags set; they would block the caller's further
    // use of the stream.
    text.clear();
    text.str(patched);
}

struct archive_reader::impl {
    explicit impl(const std::string& text)
        : stream(replay::unicode::to_wide(text, CP_UTF8), std::ios::in | std::ios::binary), archive(stream)
    {
        // Registered before any read, because load_items looks the helper up by the same key and
        // would otherwise get an empty one. The stream pointer stays valid as both members live in
        // this object.
        unread_text& unread = archive.get_helper<unread_text>(&unread_text_key);
        unread.stream = &stream;
        unread.length = static_cast<std::streamoff>(stream.str().size());
    }
    // Must be declared before archive: members are built in this order, and the archive reads its
    // header from the stream in its constructor. Damaged header text therefore throws while the
    // reader is being built.
    std::wistringstream stream;
    boost::archive::xml_wiarchive archive;
};

archive_reader::archive_reader(const std::string& text) : impl_(new impl(text)) {}

// Defined here because unique_ptr needs the complete impl type to delete it.
archive_reader::~archive_reader() = default;

void archive_reader::read(suite_impl& record)
{
    // The library does not compare the name of the outermost element, so "temp" also matches a
    // file whose top element is "suite". Names inside the record are compared, so text of another
    // record kind fails there.
    impl_->archive >> boost::serialization::make_nvp("temp", record);
}

void archive_reader::read(spyware_impl& record)
{
    impl_->archive >> boost::serialization::make_nvp("temp", record);
}

void archive_reader::read(spyware_sys_impl& record)
{
    impl_->archive >> boost::serialization::make_nvp("temp", record);
}

} // namespace config
