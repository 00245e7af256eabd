#pragma once
// The sample mails of addin/tests/mails (our own fixtures), read where they lie in the
// source tree (ADDIN_MAILS_DIR names that folder as Wine sees it), and what the tests of the
// MIME model ask of a parsed mail.
#include <deque>
#include <memory>
#include <string>

#include "replay/internet/message2.h"
#include "replay/unicode.h"
#include "tests/support/file_contents.h"

namespace addin_test {

inline std::wstring mails_dir()
{
    return replay::unicode::to_wide(ADDIN_MAILS_DIR, 65001) + L"/";
}

// The file's bytes; empty when it cannot be read.
inline std::string sample(const std::string& name)
{
    return test_support::read_all(mails_dir() + replay::unicode::to_wide(name, 65001));
}

// A message over a copy of the text kept for the program's run (a message refers to its
// text).
inline std::unique_ptr<replay::internet::message2> parsed(const std::string& text)
{
    static std::deque<std::string> texts;
    texts.push_back(text);
    auto message = std::make_unique<replay::internet::message2>();
    message->from_text(texts.back());
    return message;
}

// "type(part part ...)" of the tree; with `named`, each file name in brackets after its type.
inline std::string shape(const replay::internet::message2& entity, bool named = false)
{
    std::string text = entity.content().content_type;
    const std::wstring name = named ? entity.attachment_info().file_name : std::wstring();
    if (!name.empty()) text += "[" + replay::unicode::to_multibyte(name, 65001, false) + "]";
    if (entity.parts().empty()) return text;
    text += "(";
    for (size_t i = 0; i < entity.parts().size(); ++i)
        text += (i ? " " : "") + shape(*entity.parts()[i], named);
    return text + ")";
}

inline replay::internet::message2* part_named(replay::internet::message2& message,
                                              const std::wstring& file_name)
{
    for (replay::internet::message2* entity : message.find_parts("", false))
        if (entity->attachment_info().file_name == file_name) return entity;
    return nullptr;
}

} // namespace addin_test
