/*
 * Runs registry scripts that describe a tree of keys and values under HKEY_CLASSES_ROOT. The
 * script text, given directly or read from a module's resource, is first parsed completely into
 * key and value nodes, with %name% replacements made token by token. The same tree then drives
 * either registration, which writes it recursively, or unregistration, which removes it.
 * Replacements must therefore be added before a script is run, and a syntax error is reported
 * before the registry is touched.
 */
#include "com/registrar.h"

#include <cwctype>
#include <memory>
#include <vector>

namespace com {
namespace {

// Thrown anywhere in the parser and caught in registrar::run, which answers E_INVALIDARG.
struct syntax_error {};

// A named value of a key: REG_DWORD when dword is set, else REG_SZ. For both kinds text holds the
// script's token.
struct value {
    std::wstring name;
    bool dword = false;
    std::wstring text;
    DWORD number = 0;
};

// One key of the script. no_remove matters only when unregistering, force_remove only when
// registering. has_default tells an empty default text from no default at all.
struct key {
    std::wstring name;
    bool no_remove = false;
    bool force_remove = false;
    bool has_default = false;
    std::wstring default_text;
    std::vector<value> values;
    std::vector<key> children;
};

// Recursive descent over the script, with position_ as its only moving state. It keeps references
// to the text and the replacements, so both must outlive it.
class parser {
public:
    parser(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements)
        : text_(text), replacements_(replacements)
    {}

    // Root keys with their keys; only HKCR is known.
    std::vector<key> parse()
    {
        std::vector<key> roots;
        for (;;) {
            std::wstring word;
            bool quoted = false;
            if (!next(word, quoted)) break;
            // The root's name is not stored, since run() passes HKEY_CLASSES_ROOT for each root. A
            // quoted 'HKCR' is rejected.
            if (quoted || (word != L"HKCR" && word != L"HKEY_CLASSES_ROOT")) throw syntax_error();
            key root;
            expect(L"{");
            parse_block(root);
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    // After "{": keys and values up to the matching "}".
    void parse_block(key& parent)
    {
        for (;;) {
            std::wstring word;
            bool quoted = false;
            // The text may not end inside a block; only an unquoted "}" closes it.
            if (!next(word, quoted)) throw syntax_error();
            if (!quoted && word == L"}") return;
            key child;
            // The keywords count only when unquoted, so a key that is itself called NoRemove can
            // be written in quotes. Both flags may precede one key.
            while (!quoted && (word == L"NoRemove" || word == L"ForceRemove")) {
                (word == L"NoRemove" ? child.no_remove : child.force_remove) = true;
                if (!next(word, quoted)) throw syntax_error();
            }
            if (!quoted && word == L"val") {
                value v;
                // The value's name may be quoted or bare; whatever token follows "val" is taken as
                // the name.
                if (!next(v.name, quoted)) throw syntax_error();
                expect(L"=");
                parse_typed(v.dword, v.text);
                if (v.dword) v.number = parse_number(v.text);
                parent.values.push_back(std::move(v));
                continue;
            }
            // Unquoted punctuation cannot name a key. A name with braces, such as a class
            // identifier, has to be quoted or come from a replacement.
            if (!quoted && (word == L"{" || word == L"}" || word == L"=")) throw syntax_error();
            child.name = word;
            std::wstring following;
            // The default text and the block are both optional, so the parser looks one token
            // ahead and can return here. In "A = s 'x' B { }" the mark moves behind 'x'; the next
            // token is B, not "{", so the position goes back and the loop reads B as the next key.
            size_t mark = position_;
            bool following_quoted = false;
            bool more = next(following, following_quoted);
            if (more && !following_quoted && following == L"=") {
                bool dword = false;
                parse_typed(dword, child.default_text);
                // A key's default can only be text here; the d form is for named values.
                if (dword) throw syntax_error();
                child.has_default = true;
                mark = position_;
                more = next(following, following_quoted);
            }
            if (more && !following_quoted && following == L"{")
                parse_block(child);
            else
                position_ = mark;
            parent.children.push_back(std::move(child));
        }
    }

    // "s 'text'" or "d 'number'".
    void parse_typed(bool& dword, std::wstring& text)
    {
        std::wstring type;
        bool quoted = false;
        if (!next(type, quoted) || quoted || (type != L"s" && type != L"d")) throw syntax_error();
        dword = type == L"d";
        if (!next(text, quoted)) throw syntax_error();
    }

    static DWORD parse_number(const std::wstring& text)
    {
        wchar_t* end = nullptr;
        // Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" gives 8.
        // Characters left over, as in "12z", are a syntax error.
        const DWORD number = static_cast<DWORD>(std::wcstoul(text.c_str(), &end, 0));
        if (text.empty() || *end) throw syntax_error();
        return number;
    }

    void expect(const wchar_t* token)
    {
        std::wstring word;
        bool quoted = false;
        if (!next(word, quoted) || quoted || word != token) throw syntax_error();
    }

    // The next token with its replacements made: a quoted text ('' is a quote), one of
    // "{", "}", "=", or a bare word. False at the end.
    bool next(std::wstring& token, bool& quoted)
    {
        while (position_ < text_.size() && std::iswspace(text_[position_])) ++position_;
        if (position_ >= text_.size()) return false;
        token.clear();
        quoted = false;
        wchar_t c = text_[position_];
        if (c == L'{' || c == L'}' || c == L'=') {
            // Punctuation returns with quoted false, which is how callers tell it from a quoted
            // '{'.
            token = c;
            ++position_;
            return true;
        }
        if (c == L'\'') {
            quoted = true;
            ++position_;
            for (;;) {
                if (position_ >= text_.size()) throw syntax_error();
                wchar_t d = text_[position_++];
                if (d == L'\'') {
                    // A doubled quote stands for one and the text goes on: 'it''s' gives it's. A
                    // single quote ends the token, and the end of the script before that is an
                    // error.
                    if (position_ < text_.size() && text_[position_] == L'\'') {
                        token += L'\'';
                        ++position_;
                        continue;
                    }
                    break;
                }
                token += d;
            }
        } else {
            // A bare word also ends at punctuation or a quote, so s'x' reads as s followed by the
            // quoted x. The first character is none of these, so the position always advances.
            while (position_ < text_.size() && !std::iswspace(text_[position_]) && text_[position_] != L'{' &&
                   text_[position_] != L'}' && text_[position_] != L'=' && text_[position_] != L'\'')
                token += text_[position_++];
        }
        // Replacing after the token is cut keeps inserted text in one piece: spaces, quotes or
        // braces in a replacement, such as a path, cannot split it.
        token = replace(token);
        return true;
    }

    // Exchanges each %name% for its replacement and %% for a single percent sign. With X set to 5,
    // "a%X%%%" becomes "a5%". An unknown name or an unpaired percent sign is a syntax error, and
    // inserted text is not searched again.
    std::wstring replace(const std::wstring& text) const
    {
        std::wstring out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != L'%') {
                out += text[i];
                continue;
            }
            size_t end = text.find(L'%', i + 1);
            if (end == std::wstring::npos) throw syntax_error();
            std::wstring name = text.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                auto found = replacements_.find(name);
                if (found == replacements_.end()) throw syntax_error();
                out += found->second;
            }
            // Continues behind the closing percent sign, as the loop adds one.
            i = end;
        }
        return out;
    }

    const std::wstring& text_;
    const std::map<std::wstring, std::wstring>& replacements_;
    size_t position_ = 0;
};

// Closes its registry key on scope exit. Copying is barred because two holders would close the
// same handle; receive() does not close a key already held, so use it once per holder.
class key_holder {
public:
    key_holder() = default;
    ~key_holder()
    {
        if (key_) RegCloseKey(key_);
    }
    key_holder(const key_holder&) = delete;
    key_holder& operator=(const key_holder&) = delete;
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

HRESULT from_win32(LONG error)
{
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// Writes a REG_SZ; a null name addresses the key's default value. The byte count includes the
// terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
HRESULT set_text(HKEY target, const wchar_t* name, const std::wstring& text)
{
    return from_win32(RegSetValueExW(target, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

HRESULT set_value(HKEY target, const value& v)
{
    if (!v.dword) return set_text(target, v.name.c_str(), v.text);
    wchar_t* end = nullptr;
    DWORD number = static_cast<DWORD>(std::wcstoul(v.text.c_str(), &end, 0));
    if (v.text.empty() || *end) return E_INVALIDARG;
    return from_win32(RegSetValueExW(target, v.name.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&number), sizeof(number)));
}

// The key with everything below it; a missing key is fine.
HRESULT delete_tree(HKEY parent, const std::wstring& name)
{
    LONG error = RegDeleteTreeW(parent, name.c_str());
    return error == ERROR_FILE_NOT_FOUND ? S_OK : from_win32(error);
}

// Writes the node's values into the open key parent, then creates or opens each child and recurses
// into it. The node's own name is not used here, because the caller has already opened that key.
// The first failure ends the walk.
HRESULT register_keys(HKEY parent, const key& node)
{
    for (const value& v : node.values) {
        HRESULT hr = set_value(parent, v);
        if (FAILED(hr)) return hr;
    }
    for (const key& child : node.children) {
        // The old tree must go before the key is created, so that no stale values or subkeys
        // survive a new registration.
        if (child.force_remove) {
            HRESULT hr = delete_tree(parent, child.name);
            if (FAILED(hr)) return hr;
        }
        key_holder opened;
        HRESULT hr = from_win32(RegCreateKeyExW(parent, child.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                nullptr, opened.receive(), nullptr));
        if (FAILED(hr)) return hr;
        if (child.has_default) {
            hr = set_text(opened.get(), nullptr, child.default_text);
            if (FAILED(hr)) return hr;
        }
        hr = register_keys(opened.get(), child);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Undoes a registration below the open key parent. In "NoRemove CLSID { K }" the key CLSID is
// opened and kept, while K is deleted with its whole tree. Values and keys that are already gone
// count as removed, so it can be repeated.
HRESULT unregister_keys(HKEY parent, const key& node)
{
    for (const value& v : node.values) {
        LONG error = RegDeleteValueW(parent, v.name.c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return from_win32(error);
    }
    for (const key& child : node.children) {
        if (!child.no_remove) {
            HRESULT hr = delete_tree(parent, child.name);
            if (FAILED(hr)) return hr;
            // The deleted tree took the script's deeper keys with it, so there is nothing to
            // descend into.
            continue;
        }
        key_holder opened;
        LONG error = RegOpenKeyExW(parent, child.name.c_str(), 0, KEY_ALL_ACCESS, opened.receive());
        // Without the kept key, nothing below it can be left to remove.
        if (error == ERROR_FILE_NOT_FOUND) continue;
        if (error != ERROR_SUCCESS) return from_win32(error);
        HRESULT hr = unregister_keys(opened.get(), child);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

} // namespace

void registrar::add_replacement(const std::wstring& name, const std::wstring& value)
{
    replacements_[name] = value;
}

HRESULT registrar::register_script(const std::wstring& script) const
{
    return run(script, true);
}

HRESULT registrar::unregister_script(const std::wstring& script) const
{
    return run(script, false);
}

HRESULT registrar::run(const std::wstring& script, bool do_register) const
{
    std::vector<key> roots;
    try {
        // The whole script is parsed before the first registry call, so a malformed one changes
        // nothing.
        roots = parser(script, replacements_).parse();
    } catch (const syntax_error&) {
        return E_INVALIDARG;
    }
    for (const key& root : roots) {
        HRESULT hr =
            do_register ? register_keys(HKEY_CLASSES_ROOT, root) : unregister_keys(HKEY_CLASSES_ROOT, root);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Reads a UTF-8 script from the module's "REGISTRY" resource and runs it. Resource memory belongs
// to the loaded module and is not freed here.
HRESULT registrar::run_resource(HMODULE module, UINT id, bool do_register) const
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!found) return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return HRESULT_FROM_WIN32(GetLastError());
    const int size = static_cast<int>(SizeofResource(module, found));
    // The first call only measures. Resource bytes carry no guaranteed terminator, so the size is
    // passed explicitly and the result has exactly the converted length.
    std::wstring script(MultiByteToWideChar(CP_UTF8, 0, bytes, size, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, size, &script[0], static_cast<int>(script.size()));
    return run(script, do_register);
}

} // namespace com
