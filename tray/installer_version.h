#pragma once
// Product versions of installer packages (an executable's version resource, a Windows
// Installer package's Property table) and the comparison of dotted version texts.
// Nothing here throws: what cannot be read is an empty version, and an empty version is
// never older than anything. The package readers run on the GUI thread, which has COM.
#include <string>
#include <vector>

// By the text after the last ".", upper-cased: "EXE" reads the version resource, "MSI"
// the package's ProductVersion property; anything else is empty. The caller passes the
// key "ProductVersion".
std::wstring installer_package_version(const std::wstring& path, const std::wstring& key);
// A string of the version resource's first translation, without trailing white space.
std::wstring file_version_string(const std::wstring& path, const std::wstring& key);
// The ProductVersion property through the installer's automation interface.
std::wstring msi_product_version(const std::wstring& path);

// True when a is lower than b, part by part ("." and "," separate parts; each part read
// as wcstol does); equal common parts are not older, whatever the part counts.
bool is_older_version(const std::wstring& a, const std::wstring& b);
// The runs between delimiter characters; no empty parts.
std::vector<std::wstring> split_version(const std::wstring& text, const std::wstring& delimiters);
// Without trailing blanks, tabs, form feeds, vertical tabs, line feeds, carriage returns.
std::wstring trim_whitespace_right(const std::wstring& text);
