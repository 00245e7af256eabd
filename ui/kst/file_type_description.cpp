#include "kst/file_type_description.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "replay/registry2_key.h"

namespace kst {
namespace {

using description_map = std::map<std::wstring, std::wstring>;

const description_map& built_in_table()
{
    static const description_map table = {
        {L"386", L"Virtual Device Driver"},
        {L"accdb", L"Microsoft Office Access 2007 Database"},
        {L"ade", L"Microsoft Office Access Project Extension"},
        {L"adp", L"Microsoft Office Access Project"},
        {L"ans", L"Word Text and Layout (Microsoft Corporation)"},
        {L"bas", L"BASIC Source Code "},
        {L"bat", L"Windows Batch File"},
        {L"chm", L"HTML Help Compiled Help File (Microsoft Corporation)"},
        {L"cmd", L"Windows Command Script"},
        {L"com", L"MS-DOS Application"},
        {L"cpl", L"Control Panel Item"},
        {L"crt", L"Security Certificate"},
        {L"csc", L"Corel Script (Corel)"},
        {L"dll", L"Application Extension"},
        {L"doc", L"Microsoft Office Word 97 - 2003 Document"},
        {L"docm", L"Microsoft Office Word Macro-Enabled Document"},
        {L"docx", L"Microsoft Office Word Document"},
        {L"dot", L"Microsoft Office Word 97 - 2003 Template"},
        {L"dotm", L"Microsoft Office Word Macro-Enabled Template"},
        {L"dotx", L"Microsoft Office Word Template"},
        {L"drv", L"Device Driver"},
        {L"eml", L"Outlook Express Electronic Mail (Microsoft Corporation)"},
        {L"exe", L"Application"},
        {L"hlp", L"Help File"},
        {L"hta", L"HTML Application"},
        {L"inf", L"Setup Information"},
        {L"ins", L"InstallShield Script"},
        {L"isp", L"IIS Internet Service Provider Settings (Microsoft Corporation)"},
        {L"js", L"JScript Script File"},
        {L"jse", L"JScript Encoded File"},
        {L"mdb", L"Microsoft Office Access Database"},
        {L"mde", L"Microsoft Office Access MDE Database"},
        {L"mpp", L"Microsoft Project Project File (Microsoft Corporation)"},
        {L"mpt", L"Project Template File (Microsoft Corporation)"},
        {L"msc", L"Microsoft Common Console Document"},
        {L"msi", L"Windows Installer Package"},
        {L"msp", L"Windows Installer Patch"},
        {L"nt", L"Windows NT Command Script (Microsoft Corporation)"},
        {L"ocx", L"ActiveX control"},
        {L"pcd", L"Visual Test (Microsoft Corporation)"},
        {L"php", L"PHP Script"},
        {L"pif", L"Shortcut to MS-DOS Program"},
        {L"pot", L"Microsoft Office PowerPoint 97-2003 Template"},
        {L"potm", L"Microsoft Office PowerPoint Macro-Enabled Design Template"},
        {L"potx", L"Microsoft Office PowerPoint Template"},
        {L"ppam", L"Microsoft Office PowerPoint Addin"},
        {L"pps", L"Microsoft Office PowerPoint 97-2003 Slide Show"},
        {L"ppsm", L"Microsoft Office PowerPoint Macro-Enabled Slide Show"},
        {L"ppsx", L"Microsoft Office PowerPoint Slide Show"},
        {L"ppt", L"Microsoft Office PowerPoint 97-2003 Presentation"},
        {L"pptm", L"Microsoft Office PowerPoint Macro-Enabled Presentation"},
        {L"pptx", L"Microsoft Office PowerPoint Presentation"},
        {L"prc", L"SQL Server Replication Snapshot Procedure Script"},
        {L"prg", L"Program File"},
        {L"reg", L"Registration Entries"},
        {L"rtf", L"Rich Text Format"},
        {L"scr", L"Screen saver"},
        {L"sct", L"Windows Script Component"},
        {L"shb", L"Corel Background File"},
        {L"shs", L"Shell Scrap Object File (Microsoft Corporation)"},
        {L"swf", L"Shockwave Flash Object"},
        {L"sys", L"System file"},
        {L"vb", L"Visual Basic Source File"},
        {L"vbe", L"VBScript Encoded File"},
        {L"vbs", L"VBScript Script File"},
        {L"vxd", L"Virtual Device Driver"},
        {L"wiz", L"Microsoft Word Wizard"},
        {L"wsc", L"Windows Script Component"},
        {L"wsf", L"Windows Script File"},
        {L"wsh", L"Windows Script Host Settings File"},
        {L"xla", L"Microsoft Office Excel Add-In"},
        {L"xlam", L"Microsoft Office Excel Add-In"},
        {L"xls", L"Microsoft Office Excel 97-2003 Worksheet"},
        {L"xlsb", L"Microsoft Office Excel Binary Worksheet"},
        {L"xlsm", L"Microsoft Office Excel Macro-Enabled Worksheet"},
        {L"xlsx", L"Microsoft Office Excel Worksheet"},
        {L"xlt", L"Microsoft Office Excel Template"},
        {L"xltm", L"Microsoft Office Excel Macro-Enabled Template"},
        {L"xltx", L"Microsoft Office Excel Template"},
        {L"zl", L"Easy CD Creator Drag to Disk File (Sonic Solutions)"},
    };
    return table;
}

// The default value of HKEY_CLASSES_ROOT\<path>; empty when the key or value is missing
// or unreadable.
std::wstring class_root_default(const std::wstring& path)
{
    try {
        using replay::registry2_key;
        const registry2_key root = registry2_key::open_handle(HKEY_CLASSES_ROOT);
        return registry2_key::open_subkey(root, path, false).get_string(L"");
    } catch (const replay::registry2::generic&) {
        return std::wstring();
    }
}

std::wstring registered_description(const std::wstring& extension)
{
    const std::wstring class_name = class_root_default(L"." + extension);
    return class_name.empty() ? std::wstring() : class_root_default(class_name);
}

} // namespace

std::wstring file_type_description(const std::wstring& extension)
{
    // The settings page asks on the GUI thread; the lock only keeps the cache sound if
    // another thread ever asks too.
    static std::mutex lock;
    static description_map cache;
    std::lock_guard<std::mutex> hold(lock);

    const auto cached = cache.find(extension);
    if (cached != cache.end() && !cached->second.empty()) return cached->second;

    std::wstring found = registered_description(extension);
    if (found.empty()) {
        const auto entry = built_in_table().find(extension);
        if (entry != built_in_table().end()) found = entry->second;
    }
    if (found.empty()) return L"." + extension + L" file";
    cache[extension] = found;
    return found;
}

} // namespace kst
